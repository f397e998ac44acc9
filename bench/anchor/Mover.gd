# What every moving object's script does each frame: turn by one degree about
# its Y axis and move 0.01 forward along its own Z axis.
extends Spatial

const TURN = 0.017453292519943295  # one degree, in radians
const STEP = Vector3(0.0, 0.0, 0.01)


func _process(_delta):
	rotate_y(TURN)
	translate(STEP)
