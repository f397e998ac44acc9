-- Options: the main AI of the options pack (TVQOptions.qvk), which the player
-- runs as its options panel (--options, or a Resources/ without games) and as
-- its About box (--about). The player fills the user's "TVQOption." variables
-- before the first frame ("TVQOption.Mode" is "options" or "about") and reads
-- them back when "TVQOption.Message_QuitOnOK" is set.
--
-- Read by tvqcontent like demo/DemoMain.lua. At its first frame it shows the
-- HUD template "Options" (or "About") under the prefix of the same name, with
-- the current values. Hosts, tests and the panel's buttons reach it through
-- events to the user's AI (the templates' named actions send them):
--   onSet ( sName, sValue )  a setting by its variable's name without
--                            "TVQOption.", the value as text ("WxH" for the
--                            full-screen size); a name or value the setting
--                            cannot take gets one warning and changes nothing
--   onStep ( sName, nDelta ) the "<" (-1) and ">" (1) buttons: the setting's
--                            next value down or up, kept within its range
--   onOK ( )                 writes the values back and quits
--   onCancel ( )             quits, nothing written
--   onClearCache ( )         asks the player to empty the download cache now;
--                            the panel's status line says "Cache cleared" once
--                            the player took the request (it turns the message
--                            variable back to false when it has emptied it)
--   onAboutOK ( )            closes the About box
-- The keyboard works them too: Return is OK, Escape is Cancel (in the About
-- box both close it).

function Options.onInit ( )
    -- The settings the panel edits, by name: "level" (a whole number from
    -- 0 to nMax), "volume" (0 to 100 in steps of 10), "flag" or "size". A
    -- level shown by a check box names the level at which the box is ticked:
    -- shadows, post effects and reflections are used at level 0 and off at 1.
    OptionsSettings = {
        RenderType = { kind = "level", max = 2 }, AALevel = { kind = "level", max = 3 },
        ShadowLevel = { kind = "level", max = 1, ticked = 0 },
        PostRELevel = { kind = "level", max = 1, ticked = 0 },
        ReflectLevel = { kind = "level", max = 1, ticked = 0 },
        SoundLevel = { kind = "volume" }, MusicLevel = { kind = "volume" },
        EmptyCacheOnQuit = { kind = "flag" }, FullScreenSize = { kind = "size" } }
    -- Values set since the panel opened, written back on OK only.
    OptionsPending = { }
    OptionsShown = false
    -- Whether a request to clear the cache awaits the player.
    OptionsClearing = false
end

function Options.onEnterFrame ( )
    if OptionsClearing and application.getCurrentUserEnvironmentVariable (
            "TVQOption.Message_ClearCacheNow" ) == false then
        OptionsClearing = false
        Options.showText ( "Options.Status", "Cache cleared" )
    end
    -- The player fills the variables after the pack has loaded: the panel
    -- shows them from the first frame on.
    if OptionsShown then return end
    OptionsShown = true
    local hUser = application.getCurrentUser ( )
    if application.getCurrentUserEnvironmentVariable ( "TVQOption.Mode" ) == "about" then
        hud.newTemplateInstance ( hUser, "About", "About" )
        for _, sName in ipairs ( { "Engine", "OS", "Video", "Processor", "Memory" } ) do
            local vValue = application.getCurrentUserEnvironmentVariable ( "TVQOption." .. sName )
            Options.showText ( "About." .. sName .. "Value", vValue )
        end
        return
    end
    hud.newTemplateInstance ( hUser, "Options", "Options" )
    for sName, _ in pairs ( OptionsSettings ) do Options.show ( sName ) end
end

function Options.onSet ( sName, sValue )
    local tSetting = type ( OptionsSettings ) == "table" and OptionsSettings [ sName ]
    if type ( sName ) ~= "string" or not tSetting then
        log.warning ( "Options: no setting \"" .. tostring ( sName ) .. "\"" )
        return
    end
    local vValue = Options.parse ( tSetting, tostring ( sValue ) )
    if vValue == nil then
        log.warning ( "Options: " .. sName .. " cannot be \"" .. tostring ( sValue ) .. "\"" )
        return
    end
    OptionsPending [ sName ] = vValue
    Options.show ( sName )
end

function Options.onStep ( sName, nDelta )
    local tSetting = type ( OptionsSettings ) == "table" and OptionsSettings [ sName ]
    if type ( sName ) ~= "string" or not tSetting or type ( nDelta ) ~= "number" then
        log.warning ( "Options: no setting \"" .. tostring ( sName ) .. "\" to step" )
        return
    end
    local nStep = nDelta < 0 and -1 or 1
    local vValue = Options.current ( sName )
    local vNext = nil
    if tSetting.kind == "flag" then
        vNext = nStep > 0
    elseif tSetting.kind == "size" then
        -- The listed size next to the current one; an unlisted current size
        -- steps to the first.
        local nIndex = Options.sizeIndex ( vValue )
        local nNext = nIndex and nIndex + nStep or 0
        local sNext = application.getCurrentUserEnvironmentVariable ( "TVQOption.Res" .. nNext )
        if nNext >= 0 and type ( sNext ) == "string" then vNext = Options.parse ( tSetting, sNext ) end
    else
        local nMax = tSetting.kind == "level" and tSetting.max or 100
        local nUnit = tSetting.kind == "volume" and 10 or 1
        local nValue = type ( vValue ) == "number" and vValue or 0
        -- A volume between two steps goes to the step on that side.
        nValue = nStep > 0 and ( math.floor ( nValue / nUnit ) + 1 ) * nUnit
                            or ( math.ceil ( nValue / nUnit ) - 1 ) * nUnit
        if nValue >= 0 and nValue <= nMax then vNext = nValue end
    end
    if vNext == nil then return end
    OptionsPending [ sName ] = vNext
    Options.show ( sName )
end

function Options.onOK ( )
    Options.accept ( )
end

function Options.onCancel ( )
    OptionsPending = { }
    application.quit ( )
end

function Options.onClearCache ( )
    application.setCurrentUserEnvironmentVariable ( "TVQOption.Message_ClearCacheNow", true )
    OptionsClearing = true
    Options.showText ( "Options.Status", "" )
end

function Options.onAboutOK ( )
    application.quit ( )
end

function Options.onKeyboardKeyDown ( kKeyCode )
    if type ( input ) ~= "table" then return end
    local bReturn = kKeyCode == input.kKeyReturn
    if not bReturn and kKeyCode ~= input.kKeyEscape then return end
    if application.getCurrentUserEnvironmentVariable ( "TVQOption.Mode" ) == "about" then
        application.quit ( )
    elseif bReturn then
        Options.accept ( )
    else
        OptionsPending = { }
        application.quit ( )
    end
end

-- Writes the values set back for the player to read, and quits.
function Options.accept ( )
    for sName, vValue in pairs ( OptionsPending or { } ) do
        if sName == "FullScreenSize" then
            application.setCurrentUserEnvironmentVariable ( "TVQOption.FullWidth", vValue.width )
            application.setCurrentUserEnvironmentVariable ( "TVQOption.FullHeight", vValue.height )
        else
            application.setCurrentUserEnvironmentVariable ( "TVQOption." .. sName, vValue )
        end
    end
    OptionsPending = { }
    application.setCurrentUserEnvironmentVariable ( "TVQOption.Message_QuitOnOK", true )
    application.quit ( )
end

-- The value of the text `sValue` for the setting, or nil when it cannot take it.
function Options.parse ( tSetting, sValue )
    if tSetting.kind == "flag" then
        if sValue == "true" or sValue == "1" then return true end
        if sValue == "false" or sValue == "0" then return false end
        return nil
    end
    if tSetting.kind == "size" then
        -- One of the sizes the player listed ("TVQOption.Res0", "Res1", ...).
        local nIndex = 0
        while nIndex < 256 do
            local sListed = application.getCurrentUserEnvironmentVariable ( "TVQOption.Res" .. nIndex )
            if type ( sListed ) ~= "string" then return nil end
            if sListed == sValue then
                local nX = string.find ( sValue, "x", 1, true )
                local nWidth = nX and tonumber ( string.sub ( sValue, 1, nX - 1 ) )
                local nHeight = nX and tonumber ( string.sub ( sValue, nX + 1 ) )
                if not nWidth or not nHeight then return nil end
                return { width = nWidth, height = nHeight }
            end
            nIndex = nIndex + 1
        end
        return nil
    end
    if not string.find ( sValue, "^%d+$" ) then return nil end
    local nValue = tonumber ( sValue )
    if tSetting.kind == "level" and nValue <= tSetting.max then return nValue end
    if tSetting.kind == "volume" and nValue <= 100 and nValue % 10 == 0 then return nValue end
    return nil
end

-- The setting's value as the panel has it: set since it opened, else the
-- player's; nil when neither has one.
function Options.current ( sName )
    if OptionsPending [ sName ] ~= nil then return OptionsPending [ sName ] end
    if sName == "FullScreenSize" then
        local nWidth = application.getCurrentUserEnvironmentVariable ( "TVQOption.FullWidth" )
        local nHeight = application.getCurrentUserEnvironmentVariable ( "TVQOption.FullHeight" )
        if type ( nWidth ) ~= "number" or type ( nHeight ) ~= "number" then return nil end
        return { width = nWidth, height = nHeight }
    end
    return application.getCurrentUserEnvironmentVariable ( "TVQOption." .. sName )
end

-- The index of the listed size equal to `tSize`, or nil.
function Options.sizeIndex ( tSize )
    if type ( tSize ) ~= "table" then return nil end
    local sSize = string.format ( "%dx%d", tSize.width, tSize.height )
    local nIndex = 0
    while nIndex < 256 do
        local sListed = application.getCurrentUserEnvironmentVariable ( "TVQOption.Res" .. nIndex )
        if type ( sListed ) ~= "string" then return nil end
        if sListed == sSize then return nIndex end
        nIndex = nIndex + 1
    end
    return nil
end

-- Shows the setting's current value on the panel: its check box, or the text
-- between its "<" and ">" buttons.
function Options.show ( sName )
    local vValue = Options.current ( sName )
    local hUser = application.getCurrentUser ( )
    local hCheck = hud.getComponent ( hUser, "Options." .. sName .. "Check" )
    if hCheck then
        local nTicked = OptionsSettings [ sName ].ticked
        hud.setCheckState ( hCheck, vValue == true or ( nTicked ~= nil and vValue == nTicked ) )
        return
    end
    local sText = ""
    if type ( vValue ) == "table" then
        sText = string.format ( "%dx%d", vValue.width, vValue.height )
    elseif OptionsSettings [ sName ].kind == "volume" and type ( vValue ) == "number" then
        sText = string.format ( "%d %%", vValue )
    elseif vValue ~= nil then
        sText = tostring ( vValue )
    end
    Options.showText ( "Options." .. sName .. "Value", sText )
end

-- Sets the text of the label tagged `sTag`, when it is there.
function Options.showText ( sTag, vText )
    local hLabel = hud.getComponent ( application.getCurrentUser ( ), sTag )
    if hLabel then hud.setLabelText ( hLabel, vText ~= nil and tostring ( vText ) or "" ) end
end
