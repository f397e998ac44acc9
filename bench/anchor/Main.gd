# Builds N movers between two clock nodes, so that the time between the two
# is the movers' process pass alone (no physics, drawing or frame
# bookkeeping), runs warm-up frames, then times `frames` passes and prints:
#   anchor nodes=N frames=F pass_ms=<mean> min_ms=<fastest> span_ms=<first timed pass's start to
#   last one's end> debug_build=<OS.is_debug_build()> worst_turn_error_deg=<largest distance of a
#   mover's turn from its due> moved=<ok, or what is wrong>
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
		s.step = first_step(i)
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
		var moved = check_moved()
		print("anchor nodes=%d frames=%d pass_ms=%.4f min_ms=%.4f span_ms=%.1f debug_build=%s worst_turn_error_deg=%.4f moved=%s" % [
				nodes, frames, total_usec / 1000.0 / frames, fastest_usec / 1000.0,
				(now - first_begin) / 1000.0, "true" if OS.is_debug_build() else "false", worst_turn_error, moved])
		get_tree().quit()


# The turn, in degrees, the i-th mover takes in its first pass.
func first_step(i):
	return 1 + i % 7


# The degrees in [0, 360) of a basis turned about Y alone.
func turn_of(basis):
	return fmod(rad2deg(atan2(basis.z.x, basis.z.z)) + 360.0, 360.0)


var worst_turn_error = 0.0


# "ok" when every mover took its steps: after `seen` passes the i-th one,
# starting at s = first_step(i), keeps s + seen in `step` and has turned by
# seen s + seen (seen - 1) / 2 degrees about Y alone; movers that started
# alike stand where the first of them stands. Notes the largest distance of a
# turn from its due in worst_turn_error.
func check_moved():
	var verdict = "ok"
	for i in range(nodes):
		var mover = get_child(i + 1)
		var s = first_step(i)
		var due = fmod(float(seen) * s + float(seen) * (seen - 1) / 2.0, 360.0)
		var turned = turn_of(mover.transform.basis)
		var off = min(abs(turned - due), 360.0 - abs(turned - due))
		worst_turn_error = max(worst_turn_error, off)
		if verdict != "ok":
			continue
		if off > 0.5:
			verdict = "wrong turn of mover %d: %.2f, due %.2f" % [i, turned, due]
		elif mover.step != s + seen:
			verdict = "wrong step of mover %d: %.1f, due %d" % [i, mover.step, s + seen]
		elif abs(mover.transform.basis.y.y - 1.0) > 1e-3 or mover.transform.origin.y != 0.0:
			verdict = "mover %d turned off the Y axis" % i
		elif i >= 7 and not mover.transform.is_equal_approx(get_child(i % 7 + 1).transform):
			verdict = "mover %d stands apart from mover %d" % [i, i % 7]
	return verdict
