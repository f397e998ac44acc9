# Builds N movers between two clock nodes, so that the time between the two
# is the movers' process pass alone (no physics, drawing or frame
# bookkeeping), runs warm-up frames, then times `frames` passes and prints:
#   anchor nodes=N frames=F pass_ms=<mean> min_ms=<fastest> span_ms=<first timed pass's start to
#   last one's end> moved=<ok, or what is wrong>
# and quits. Arguments (after --): --nodes=N --frames=F --warmup=W.
extends Node

var nodes = 10000
var frames = 200
var warmup = 20
var pass_begin = 0
var counted = 0
var seen = 0
var total_usec = 0
var fastest_usec = -1
var first_begin = -1


func _ready():
	for arg in OS.get_cmdline_args():
		if arg.begins_with("--nodes="):
			nodes = int(arg.substr(8, -1))
		elif arg.begins_with("--frames="):
			frames = int(arg.substr(9, -1))
		elif arg.begins_with("--warmup="):
			warmup = int(arg.substr(9, -1))
	var start = Node.new()
	start.set_script(preload("res://PassStart.gd"))
	start.process_priority = -1
	add_child(start)
	var mover = preload("res://Mover.gd")
	for i in range(nodes):
		var s = Spatial.new()
		s.set_script(mover)
		add_child(s)
	var end = Node.new()
	end.set_script(preload("res://PassEnd.gd"))
	end.process_priority = 1
	add_child(end)


func end_pass(now):
	seen += 1
	if seen <= warmup:
		return
	if first_begin < 0:
		first_begin = pass_begin
	var usec = now - pass_begin
	total_usec += usec
	if fastest_usec < 0 or usec < fastest_usec:
		fastest_usec = usec
	counted += 1
	if counted == frames:
		print("anchor nodes=%d frames=%d pass_ms=%.4f min_ms=%.4f span_ms=%.1f moved=%s" % [
				nodes, frames, total_usec / 1000.0 / frames, fastest_usec / 1000.0,
				(now - first_begin) / 1000.0, check_moved()])
		get_tree().quit()


# "ok" when every mover turned by one degree per pass and all stand alike.
func check_moved():
	var first = get_child(1).transform
	var turned = fmod(rad2deg(atan2(first.basis.z.x, first.basis.z.z)) + 360.0, 360.0)
	var expected = fmod(float(seen), 360.0)
	var off = min(abs(turned - expected), 360.0 - abs(turned - expected))
	if off > 0.5:
		return "wrong turn %.2f, expected %.2f" % [turned, expected]
	for i in range(2, nodes + 1):
		if not get_child(i).transform.is_equal_approx(first):
			return "wrong: mover %d stands apart" % i
	return "ok"
