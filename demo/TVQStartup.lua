-- Startup: the main AI of the start-up pack (TVQStartup.qvk), which the player
-- runs first. The player hands it the game pack's address and the network
-- configuration's in its environment "Startup"; it asks the player to launch
-- that pack, which then replaces this game.
--
-- Read by tvqdemo like demo/DemoMain.lua. Without the package functions it
-- needs, it does nothing and the player keeps showing an empty frame.

function Startup.onInit ( )
    local tApplication = rawget ( _G, "application" )
    local tSystem = rawget ( _G, "system" )
    if type ( tApplication ) ~= "table" or type ( tSystem ) ~= "table" then return end
    local fRead = rawget ( tApplication, "getCurrentUserEnvironmentVariable" )
    local fLaunch = rawget ( tSystem, "launch" )
    if type ( fRead ) ~= "function" or type ( fLaunch ) ~= "function" then return end
    local sPack = fRead ( "TVQStartUpOptions.PackURI" )
    local sConfig = fRead ( "TVQStartUpOptions.ConfigURI" ) or "none"
    if sPack and sPack ~= "" then fLaunch ( sPack, sConfig ) end
end
