-- Options: the main AI of the options pack (TVQOptions.qvk), which the player
-- runs as its options panel (--options, or a Resources/ without games) and as
-- its About box (--about). The player fills the user's "TVQOption." variables
-- before the first frame ("TVQOption.Mode" is "options" or "about") and reads
-- them back when "TVQOption.Message_QuitOnOK" is set.
--
-- Read by tvqcontent like demo/DemoMain.lua. Hosts, tests and the panel's
-- buttons reach it through events to the user's AI:
--   onSet ( sName, sValue )  a setting by its variable's name without
--                            "TVQOption.", the value as text ("WxH" for the
--                            full-screen size); a name or value the setting
--                            cannot take gets one warning and changes nothing
--   onOK ( )                 writes the values back and quits
--   onCancel ( )             quits, nothing written
--   onClearCache ( )         asks the player to empty the download cache now
--   onAboutOK ( )            closes the About box

function Options.onInit ( )
    -- The settings the panel edits, by name: "level" (a whole number from
    -- 0 to nMax), "volume" (0 to 100 in steps of 10), "flag" or "size".
    OptionsSettings = {
        RenderType = { kind = "level", max = 2 }, AALevel = { kind = "level", max = 3 },
        ShadowLevel = { kind = "level", max = 1 }, PostRELevel = { kind = "level", max = 1 },
        ReflectLevel = { kind = "level", max = 1 },
        SoundLevel = { kind = "volume" }, MusicLevel = { kind = "volume" },
        EmptyCacheOnQuit = { kind = "flag" }, FullScreenSize = { kind = "size" } }
    -- Values set since the panel opened, written back on OK only.
    OptionsPending = { }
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
end

function Options.onOK ( )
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

function Options.onCancel ( )
    OptionsPending = { }
    application.quit ( )
end

function Options.onClearCache ( )
    application.setCurrentUserEnvironmentVariable ( "TVQOption.Message_ClearCacheNow", true )
end

function Options.onAboutOK ( )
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
