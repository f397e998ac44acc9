-- Startup: the main AI of the loading pack (TVQStartup.qvk), which the player
-- runs first. The player hands it the game pack's address and the network
-- configuration's in the user's environment ("TVQStartUpOptions.PackURI" and
-- "TVQStartUpOptions.ConfigURI"); it asks the player to launch that pack,
-- which then replaces this game.
--
-- Read by tvqcontent like demo/DemoMain.lua. The start-up document may arrive
-- after onInit, so the addresses are read again each frame until the launch
-- was asked for; with none after two seconds, one warning says so. Without
-- the application, system or log package it does nothing and the player keeps
-- showing an empty frame.

function Startup.onInit ( )
    -- What the player handed over, kept in a global for anyone who asks.
    StartupOptions = { pack = nil, config = "none", launched = false, waited = 0, warned = false }
    Startup.tryLaunch ( )
end

function Startup.onEnterFrame ( )
    if type ( StartupOptions ) ~= "table" or StartupOptions.launched then return end
    if Startup.tryLaunch ( ) or StartupOptions.warned then return end
    local tApplication = rawget ( _G, "application" )
    local fStep = type ( tApplication ) == "table" and rawget ( tApplication, "getLastFrameTime" )
    if type ( fStep ) == "function" then
        StartupOptions.waited = StartupOptions.waited + ( fStep ( ) or 0 )
    end
    if StartupOptions.waited >= 2 then
        StartupOptions.warned = true
        local tLog = rawget ( _G, "log" )
        if type ( tLog ) == "table" and type ( rawget ( tLog, "warning" ) ) == "function" then
            tLog.warning ( "Startup: no game pack given" )
        end
    end
end

-- Reads the addresses and, with a pack's, logs it and asks for the launch
-- once; whether it did.
function Startup.tryLaunch ( )
    local tApplication = rawget ( _G, "application" )
    if type ( tApplication ) ~= "table" then return false end
    local fRead = rawget ( tApplication, "getCurrentUserEnvironmentVariable" )
    if type ( fRead ) ~= "function" then return false end
    local sPack = fRead ( "TVQStartUpOptions.PackURI" )
    if type ( sPack ) ~= "string" or sPack == "" then return false end
    local sConfig = fRead ( "TVQStartUpOptions.ConfigURI" )
    if type ( sConfig ) ~= "string" or sConfig == "" then sConfig = "none" end
    StartupOptions.pack = sPack
    StartupOptions.config = sConfig
    local tSystem = rawget ( _G, "system" )
    local fLaunch = type ( tSystem ) == "table" and rawget ( tSystem, "launch" )
    if type ( fLaunch ) ~= "function" then return false end
    StartupOptions.launched = true
    local tLog = rawget ( _G, "log" )
    if type ( tLog ) == "table" and type ( rawget ( tLog, "message" ) ) == "function" then
        tLog.message ( "Startup: launching " .. sPack .. " (configuration " .. sConfig .. ")" )
    end
    fLaunch ( sPack, sConfig )
    return true
end
