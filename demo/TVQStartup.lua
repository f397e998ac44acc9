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
        tLog.message ( "Startup: launching " .. Startup.printable ( sPack ) ..
                       " (configuration " .. Startup.printable ( sConfig ) .. ")" )
    end
    fLaunch ( sPack, sConfig )
    return true
end

-- The text as the player prints a name from outside: a backslash doubled,
-- control bytes and bytes that start no well-formed UTF-8 character as \xNN,
-- the characters a terminal acts on or that reorder its line (C1 controls,
-- bidirectional embeddings, overrides and isolates) as \uNNNN, the rest as
-- it is. A pack's address may hold any byte its file name holds.
function Startup.printable ( sText )
    local sOut = ""
    local i = 1
    local n = string.len ( sText )
    while i <= n do
        local c = string.byte ( sText, i )
        local nLength, nCode = 0, 0
        if c >= 0xC2 and c <= 0xDF then nLength, nCode = 2, c - 0xC0
        elseif c >= 0xE0 and c <= 0xEF then nLength, nCode = 3, c - 0xE0
        elseif c >= 0xF0 and c <= 0xF4 then nLength, nCode = 4, c - 0xF0 end
        if nLength > 0 and i + nLength - 1 <= n then
            -- The second byte's range rules out overlong forms, surrogates
            -- and code points past U+10FFFF.
            local nLow, nHigh = 0x80, 0xBF
            if c == 0xE0 then nLow = 0xA0 elseif c == 0xED then nHigh = 0x9F
            elseif c == 0xF0 then nLow = 0x90 elseif c == 0xF4 then nHigh = 0x8F end
            for k = 1, nLength - 1 do
                local b = string.byte ( sText, i + k )
                if k > 1 then nLow, nHigh = 0x80, 0xBF end
                if b < nLow or b > nHigh then
                    nLength = 0
                    break
                end
                nCode = nCode * 64 + ( b - 0x80 )
            end
        else
            nLength = 0
        end
        if c == 92 then
            sOut = sOut .. "\\\\"
            i = i + 1
        elseif c < 0x20 or c == 0x7F then
            sOut = sOut .. string.format ( "\\x%02x", c )
            i = i + 1
        elseif c < 0x80 then
            sOut = sOut .. string.char ( c )
            i = i + 1
        elseif nLength == 0 then
            sOut = sOut .. string.format ( "\\x%02x", c )
            i = i + 1
        else
            if ( nCode >= 0x80 and nCode <= 0x9F ) or ( nCode >= 0x202A and nCode <= 0x202E ) or
               ( nCode >= 0x2066 and nCode <= 0x2069 ) then
                sOut = sOut .. string.format ( "\\u%04x", nCode )
            else
                sOut = sOut .. string.sub ( sText, i, i + nLength - 1 )
            end
            i = i + nLength
        end
    end
    return sOut
end
