-- a model
function M.onInit ( )
  x = 1
end
function M.f ( a, b )
end
