// AIGameContext: what the AI runtime needs of one running game.
//
// The message queue, the AI instances and the script glue reach "the kernel's
// current game" through this interface: its Lua state, its message queue, and
// the AI controllers of its objects and users. The game class implements it;
// tests implement it with doubles. Every answer is about the moment of the call:
// a controller pointer must not be kept across script calls.
// Main thread only.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class AIController;
class AIStack;
class MessageManager;

class AIGameContext {
public:
    virtual ~AIGameContext() = default;

    virtual AIStack* GetAIStack() = 0;
    virtual MessageManager* GetMessageManager() = 0;
    // The AI controller of the object with these identifiers (scene 0: the game's
    // runtime objects), or null when there is no such object, it is not active,
    // or it has no AI.
    virtual AIController* GetActiveObjectAIController(uint32_t sceneID, uint32_t objectID) = 0;
    // The AI controller of the game's user with this identifier, or null.
    virtual AIController* GetUserAIController(uint32_t userID) = 0;
    // True, with the local user's identifier, when the game holds the scene and
    // the local user is present in it.
    virtual bool GetLocalUserInScene(uint32_t sceneID, uint32_t& userID) = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
