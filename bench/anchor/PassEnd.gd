# Last in the frame's process pass: hands the pass's end to Main.
extends Node


func _process(_delta):
	get_parent().end_pass(OS.get_ticks_usec())
