/*
 * Finds the script handles that point into an XML branch and makes the stack forget them. Element
 * handles are tested from the handle upwards, through the parent chain; attributes are reached
 * from the branch downwards, in a walk made when a live attribute handle was seen. Both directions
 * read the tree's links, so the call must come before the branch is unlinked or freed.
 */
#include "EngineCore/HighLevel/AI/AIXMLHandles.h"

#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Whether `node` is `top` or below it. Live handles name live nodes, so the
// parent chain is safe to follow.
bool IsInBranch(const XMLNode* node, const XMLNode* top) {
    for (; node; node = node->Parent())
        if (node == top) return true;
    return false;
}

// The node after `node` in a depth-first walk of `top`'s branch, or null.
const XMLNode* NextInBranch(const XMLNode* node, const XMLNode* top) {
    // Climbs to the nearest ancestor with a next sibling when a node has no children. For a top
    // with children A and C, and B under A, the order is top, A, B, C, then null.
    if (node->GetChildCount() != 0) return node->GetChild(0u);
    while (node != top) {
        const XMLNode* parent = node->Parent();
        if (!parent) return nullptr;
        const int32_t index = parent->Find(node);
        if (index >= 0 && uint32_t(index) + 1u < parent->GetChildCount()) return parent->GetChild(uint32_t(index) + 1u);
        node = parent;
    }
    return nullptr;
}

}  // namespace

void AIXMLHandles::ForgetTree(AIStack* stack, const XMLNode* top) {
    if (!stack || !top) return;
    const uint32_t count = stack->GetTemporaryHandleCount();
    bool attributes = false;
    // Handle numbers start at 1. Those already forgotten have a null object and are skipped.
    for (uint32_t number = 1; number <= count; ++number) {
        const AIStack::Handle* handle = stack->GetTemporaryHandle(number);
        if (!handle->pObject) continue;
        if (handle->iKind == AIStack::kHandleXMLAttribute) attributes = true;
        if (handle->iKind == AIStack::kHandleXMLElement &&
            IsInBranch(static_cast<const XMLNode*>(handle->pObject), top))
            stack->ForgetHandleObject(handle->pObject);
    }
    // Saves the walk over the whole branch when no attribute handle can be affected.
    if (!attributes) return;
    for (const XMLNode* node = top; node; node = NextInBranch(node, top))
        for (uint32_t a = 0; a < node->GetAttrCount(); ++a) stack->ForgetHandleObject(node->GetAttr(a));
}

void AIXMLHandles::ForgetTree(const XMLNode* top) {
    AIGameContext* game = AIKernelContext::CurrentGame();
    ForgetTree(game ? game->GetAIStack() : nullptr, top);
}

}  // namespace EngineCore
}  // namespace Tarvex
