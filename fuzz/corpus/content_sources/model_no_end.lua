function M.f ( )
  x = 1
