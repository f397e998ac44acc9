-- Startup: the main AI of the start-up pack (TVQStartup.qvk), which the player
-- runs first. The player hands it the game pack's address and the network
-- configuration's in its environment "Startup"; it asks the player to launch
-- that pack, which then replaces this game.
--
-- Read by tvqdemo like demo/DemoMain.lua. It reads the addresses once the
-- application package can; without the system package's launch it does nothing
-- more and the player keeps showing an empty frame.

function Startup.onInit ( )
    local tApplication = rawget ( _G, "application" )
    if type ( tApplication ) ~= "table" then return end
    local fRead = rawget ( tApplication, "getCurrentUserEnvironmentVariable" )
    if type ( fRead ) ~= "function" then return end
    -- What the player handed over, kept in a global for anyone who asks.
    StartupOptions = { pack = fRead ( "TVQStartUpOptions.PackURI" ),
                       config = fRead ( "TVQStartUpOptions.ConfigURI" ) or "none" }
    local tSystem = rawget ( _G, "system" )
    local fLaunch = type ( tSystem ) == "table" and rawget ( tSystem, "launch" )
    if type ( fLaunch ) ~= "function" then return end
    local sPack = StartupOptions.pack
    if sPack and sPack ~= "" then fLaunch ( sPack, StartupOptions.config ) end
end
