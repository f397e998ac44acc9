// AIXMLHandles: keeps scripts' XML element and attribute handles (kinds 13
// and 14) from reaching nodes that are about to be destroyed.
//
// Before a branch of an XML tree goes (an element removed with its
// descendants, a document emptied, refilled or released with its AI
// variable), ForgetTree makes every handle of the current call that names the
// branch's top node, a node below it, or an attribute of one of them resolve
// to none. It costs nothing when no handle is live, walks up from each live
// element handle (its depth), and walks the branch only when an attribute
// handle is live. It allocates nothing.
//
// Promises rely on the rule it keeps: every live element or attribute handle
// names a node or attribute that exists. Main thread only.
#pragma once

namespace Tarvex {
namespace EngineCore {

class AIStack;
class XMLNode;

class AIXMLHandles {
public:
    // Forgets the handles into `top` and its branch (see above); nothing for
    // a null stack or node.
    static void ForgetTree(AIStack* stack, const XMLNode* top);
    // ForgetTree on the current game's stack, when there is one.
    static void ForgetTree(const XMLNode* top);

private:
    AIXMLHandles() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
