// RendererDrawQueue: the debug draw queue of the editor overlay. Any code may
// ask for lines, circles, spheres, cylinders, boxes and box corners in world
// space (the 3D queue) or rectangles, texts and formatted values in the
// overlay's 2D space (the 2D queue) to be drawn over the scene once, at the end
// of the frame; the overlay draws the whole 3D queue, then the whole 2D queue,
// then calls Clear.
//
// Promises:
//  - A record holds no pointer: an object end is kept as its AIObjectTokens
//    token and resolved when drawn (a destroyed object's record is skipped);
//    a text is copied into a buffer owned by the queue, so the caller's string
//    may change or go at once.
//  - Each queue holds at most kMaxQueries records; later queries are dropped
//    with one warning until the next Clear (a renderer that does not draw, in
//    display mode 3, would otherwise grow them without end).
//  - The queues and the text buffer keep their room across Clear: steady use
//    allocates nothing.
//  - The drawing arithmetic (ends, model matrices, value texts) is here, so the
//    overlay only issues the device calls; formatted texts never overrun their
//    64-byte buffer.
// Main thread only; nothing locks.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class Object;

class RendererDrawQueue {
public:
    enum Kind : uint32_t {
        kLine = 0,
        kFace = 1,
        kCircle = 2,
        kSphere = 3,
        kCylinder = 4,
        kBox = 5,
        kBoxCorners = 6,
        kRectangle = 7,
        kText = 8,
        kValueFloat = 9,
        kValueU32 = 10,
        kValueS32 = 11,
        kValueVector2 = 12,
        kValueVector3 = 13,
    };
    static constexpr uint32_t kMaxQueries = 65536;
    static constexpr uint32_t kTextBufferSize = 64;

    // One request. 3D kinds: vA, vB, vC are points (a line's or cylinder's
    // ends, a face's corners, a circle's or sphere's centre in vA and a
    // circle's normal in vB, a box's minimum and maximum). 2D kinds: vA holds
    // the rectangle's first corner or the text position (x, y), vB the second
    // corner or a vector value; fSize the radius or the text size.
    struct DrawQuery {
        uint32_t iKind = kLine;
        GFXColor oColor;
        Vector3 vA;
        Vector3 vB;
        Vector3 vC;
        uint32_t iObjectA = 0;  // AIObjectTokens token; 0: the point is used
        uint32_t iObjectB = 0;
        float fSize = 0.0f;
        uint32_t iValue = 0;     // a u32 or s32 value, or a float's bits
        uint32_t iTextStart = 0;  // kind 8: the copy in the queue's text buffer
        uint32_t iTextLength = 0;
    };

    // ---- Queries (append one record; nothing is drawn or checked) ----
    void QueryDraw3DLine(const Vector3& a, const Vector3& b, GFXColor color);
    void QueryDraw3DLine(const Vector3& a, const Object* b, GFXColor color);
    void QueryDraw3DLine(const Object* a, const Vector3& b, GFXColor color);
    void QueryDraw3DLine(const Object* a, const Object* b, GFXColor color);
    void QueryDraw3DFace(const Vector3& a, const Vector3& b, const Vector3& c, GFXColor color);
    // The normal is stored normalised (zero when its squared length is at most 1e-10).
    void QueryDraw3DCircle(const Vector3& centre, const Vector3& normal, float radius, GFXColor color);
    void QueryDraw3DCircle(const Object* centre, const Vector3& normal, float radius, GFXColor color);
    void QueryDraw3DSphere(const Vector3& centre, float radius, GFXColor color);
    void QueryDraw3DSphere(const Object* centre, float radius, GFXColor color);
    void QueryDraw3DCylinder(const Vector3& a, const Vector3& b, float radius, GFXColor color);
    void QueryDraw3DCylinder(const Vector3& a, const Object* b, float radius, GFXColor color);
    void QueryDraw3DCylinder(const Object* a, const Vector3& b, float radius, GFXColor color);
    void QueryDraw3DCylinder(const Object* a, const Object* b, float radius, GFXColor color);
    void QueryDraw3DAABox(const Vector3& min, const Vector3& max, GFXColor color);
    void QueryDraw3DAABoxCorners(const Vector3& min, const Vector3& max, GFXColor color);
    void QueryDraw2DRectangle(const Vector2& a, const Vector2& b, GFXColor color);
    // The text is copied (null reads as empty).
    void QueryDraw2DText(const char* text, const Vector2& position, float size, GFXColor color);
    void QueryDraw2DValueFloat(float value, const Vector2& position, float size, GFXColor color);
    void QueryDraw2DValueU32(uint32_t value, const Vector2& position, float size, GFXColor color);
    void QueryDraw2DValueS32(int32_t value, const Vector2& position, float size, GFXColor color);
    void QueryDraw2DValueVector2(const Vector2& value, const Vector2& position, float size, GFXColor color);
    void QueryDraw2DValueVector3(const Vector3& value, const Vector2& position, float size, GFXColor color);

    // ---- The overlay's side ----
    uint32_t Get3DCount() const { return a3D.GetCount(); }
    uint32_t Get2DCount() const { return a2D.GetCount(); }
    const DrawQuery& Get3DAt(uint32_t i) const { return a3D[i]; }
    const DrawQuery& Get2DAt(uint32_t i) const { return a2D[i]; }
    // Empties both queues and the texts, keeping their room; a later overflow
    // warns again.
    void Clear();

    // The end, now: the object's global position for an object end (false when
    // the object is gone), else the stored point.
    static bool ResolveEnd(const Vector3& point, uint32_t token, Vector3& out);
    // The model matrix that maps the kind's unit mesh onto the 3D query; false
    // when nothing is to be drawn (a face, coinciding ends, a gone object, a 2D
    // kind).
    static bool ComputeModelMatrix(const DrawQuery& query, Matrix44& out);
    // The text a 2D text or value query shows, written into `buffer`
    // (kTextBufferSize bytes, always terminated); "" for other kinds.
    const char* MakeText(const DrawQuery& query, char (&buffer)[kTextBufferSize]) const;

private:
    // The queue's room for one more record, or null (dropped, warned once).
    DrawQuery* Append(Array<DrawQuery, kMemTagDefault>& queue, uint32_t kind, GFXColor color);
    void Line(uint32_t kind, const Vector3& a, uint32_t objectA, const Vector3& b, uint32_t objectB, float radius,
              GFXColor color);
    void Circle(const Vector3& centre, uint32_t object, const Vector3& normal, float radius, GFXColor color);
    void Value(uint32_t kind, const Vector2& position, float size, GFXColor color, uint32_t value,
               const Vector3& vector);

    Array<DrawQuery, kMemTagDefault> a3D;
    Array<DrawQuery, kMemTagDefault> a2D;
    Array<char, kMemTagDefault> aTexts;
    bool bWarned = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
