# What every moving object's script does each frame: turn about its Y axis by
# the degrees it keeps in `step`, move 0.01 forward along its own Z axis and
# keep a degree more for the next frame. Main starts the i-th mover at
# 1 + i mod 7 degrees, so every object turns by an angle of its own that
# changes from frame to frame, as in a game.
extends Spatial

const STEP = Vector3(0.0, 0.0, 0.01)

var step = 1.0


func _process(_delta):
	rotate_y(deg2rad(step))
	translate(STEP)
	step += 1.0
