-- DemoMain: the demo game's main AI, run by the default user.
--
-- Read by tvqcontent, which makes each "function DemoMain.<name>" block below a
-- handler (onXxx) or a function of the AI model "DemoMain". Each block runs as
-- its own chunk, so a block shares nothing with another but the table Demo.
--
-- What it does: picks the scene "Demo" and its camera (tagged "Camera"), then
-- every frame turns the crate, the ball and the pillar at their own rates and
-- slowly orbits the camera around the middle of the ground, looking at it.
-- Space pauses and resumes the motion (the log says "Demo paused" and "Demo
-- resumed"); Escape quits. The HUD template "DemoHUD" puts a label in the
-- top-left corner, which shows the frame rate and the keys, rewritten twice a
-- second, or "paused" and the keys.
--
-- It calls only the script packages' functions that this engine offers: with
-- one of the motion's missing, the game still runs (and counts its frames), but
-- nothing moves; without the input package's key constants the keys do nothing.

function DemoMain.onInit ( )
    Demo = { frames = 0, time = 0, paused = false, spinners = { }, camera = nil,
             hudFrames = 0, hudTime = 0, hud = false }
    Demo.engine = DemoMain.hasEngineFunctions ( )
    if not Demo.engine then return end
    DemoMain.startHUD ( )

    application.setCurrentUserScene ( "Demo" )
    local hScene = application.getCurrentUserScene ( )
    if not hScene then return end
    -- Degrees per second about the vertical axis.
    local tRates = { Crate = 40, Ball = -25, Pillar = 15 }
    for sTag, nRate in pairs ( tRates ) do
        local hObject = scene.getTaggedObject ( hScene, sTag )
        if hObject then Demo.spinners [ sTag ] = nRate end
    end
    local hCamera = scene.getTaggedObject ( hScene, "Camera" )
    if hCamera then
        application.setCurrentUserActiveCamera ( hCamera )
        Demo.camera = true
        log.message ( "Demo running" )
    end
end

function DemoMain.onEnterFrame ( )
    Demo.frames = Demo.frames + 1
    if not Demo.engine then return end
    local nStep = application.getLastFrameTime ( )
    DemoMain.countFrame ( nStep )
    if Demo.paused then return end
    Demo.time = Demo.time + nStep
    local hScene = application.getCurrentUserScene ( )
    if not hScene then return end
    for sTag, nRate in pairs ( Demo.spinners ) do
        local hObject = scene.getTaggedObject ( hScene, sTag )
        if hObject then object.rotate ( hObject, 0, nRate * nStep, 0, object.kGlobalSpace ) end
    end
    if Demo.camera then
        local hCamera = scene.getTaggedObject ( hScene, "Camera" )
        if hCamera then
            -- A full turn every two minutes, always facing the middle.
            object.rotateAround ( hCamera, 0, 0, 0, 0, 3 * nStep, 0, object.kGlobalSpace )
            object.lookAt ( hCamera, 0, 1, 0, object.kGlobalSpace, 1 )
        end
    end
end

function DemoMain.onKeyboardKeyDown ( kKeyCode )
    if not Demo.engine or not DemoMain.hasInputConstants ( ) then return end
    if kKeyCode == input.kKeySpace then
        Demo.paused = not Demo.paused
        if Demo.paused then
            -- At once, not at the next half second, so the pause shows.
            DemoMain.showText ( DemoMain.pausedText ( ) )
            log.message ( "Demo paused" )
        else
            log.message ( "Demo resumed" )
        end
    elseif kKeyCode == input.kKeyEscape then
        application.quit ( )
    end
end

-- Whether every package function the motion calls is there.
function DemoMain.hasEngineFunctions ( )
    local tNeeded = {
        application = { "setCurrentUserScene", "getCurrentUserScene", "setCurrentUserActiveCamera",
                        "getLastFrameTime", "getCurrentUser", "quit" },
        scene = { "getTaggedObject" },
        object = { "rotate", "rotateAround", "lookAt" },
    }
    for sPackage, tFunctions in pairs ( tNeeded ) do
        local tPackage = rawget ( _G, sPackage )
        if type ( tPackage ) ~= "table" then return false end
        for _, sFunction in ipairs ( tFunctions ) do
            if type ( rawget ( tPackage, sFunction ) ) ~= "function" then return false end
        end
    end
    return true
end

-- Whether the key constants the key handler compares with are there.
function DemoMain.hasInputConstants ( )
    local tInput = rawget ( _G, "input" )
    return type ( tInput ) == "table" and rawget ( tInput, "kKeySpace" ) ~= nil
        and rawget ( tInput, "kKeyEscape" ) ~= nil
end

-- Makes the HUD's label (when the hud package is there) under the prefix
-- "DemoHUD", so that it is the component "DemoHUD.Label".
function DemoMain.startHUD ( )
    local tHud = rawget ( _G, "hud" )
    if type ( tHud ) ~= "table" then return end
    for _, sFunction in ipairs ( { "newTemplateInstance", "getComponent", "setLabelText" } ) do
        if type ( rawget ( tHud, sFunction ) ) ~= "function" then return end
    end
    local hUser = application.getCurrentUser ( )
    Demo.hud = hUser and hud.newTemplateInstance ( hUser, "DemoHUD", "DemoHUD" ) or false
end

-- Counts a frame of nStep seconds; every half second writes the rate of the
-- frames of that half second, or "paused", each with the keys.
function DemoMain.countFrame ( nStep )
    Demo.hudFrames = Demo.hudFrames + 1
    Demo.hudTime = Demo.hudTime + nStep
    if Demo.hudTime < 0.5 then return end
    if Demo.paused then
        DemoMain.showText ( DemoMain.pausedText ( ) )
    else
        local nRate = math.floor ( Demo.hudFrames / Demo.hudTime + 0.5 )
        DemoMain.showText ( nRate .. " fps  Space: pause  Esc: quit" )
    end
    Demo.hudFrames = 0
    Demo.hudTime = 0
end

-- The label while paused: the keys stay shown.
function DemoMain.pausedText ( )
    return "paused  Space: resume  Esc: quit"
end

-- Writes sText into the label, if there is one. A component's handle lasts
-- only for the handler that got it, so the label is looked up each time.
function DemoMain.showText ( sText )
    if not Demo.hud then return end
    local hLabel = hud.getComponent ( application.getCurrentUser ( ), "DemoHUD.Label" )
    if hLabel then hud.setLabelText ( hLabel, sText ) end
end
