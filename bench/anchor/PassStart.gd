# First in the frame's process pass: notes the time the movers' pass starts.
extends Node


func _process(_delta):
	get_parent().pass_begin = OS.get_ticks_usec()
