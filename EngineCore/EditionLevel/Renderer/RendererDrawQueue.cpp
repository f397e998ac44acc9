// RendererDrawQueue: queries, the queue bound and the drawing arithmetic.
#include "EngineCore/EditionLevel/Renderer/RendererDrawQueue.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MathConstants.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr float kUpTolerance = 0.01f;
// Compared with squared lengths, so it stands for a length of 1e-5.
constexpr float kZeroNormal = 1e-10f;

// Compares each component on its own, so the tolerance is a small box around (x, y, z), not a
// distance.
bool Near(const Vector3& v, float x, float y, float z) {
    return std::fabs(v.x - x) <= kUpTolerance && std::fabs(v.y - y) <= kUpTolerance &&
           std::fabs(v.z - z) <= kUpTolerance;
}

// The up vector of a look-at along `direction`: never parallel to it.
Vector3 UpFor(const Vector3& direction) {
    // The direction must have unit length for this test to work. (0, 5, 0) would miss both
    // vertical cases and get the parallel up vector (0, 1, 0).
    if (Near(direction, 0.0f, 1.0f, 0.0f)) return Vector3(0.0f, 0.0f, 1.0f);
    if (Near(direction, 0.0f, -1.0f, 0.0f)) return Vector3(0.0f, 0.0f, -1.0f);
    return Vector3(0.0f, 1.0f, 0.0f);
}

// Rows x, y and z times the factors; a factor within the engine's epsilon of 1
// leaves its row exact.
void ScaleRows(Matrix44& m, const Vector3& s) {
    // Only the upper 3x3 part is touched, so a translation already in row 3 survives the scaling.
    const float k[3] = {s.x, s.y, s.z};
    for (int r = 0; r < 3; ++r)
        if (std::fabs(k[r] - 1.0f) >= Math_k_fEps)
            for (int c = 0; c < 3; ++c) m.m[r][c] *= k[r];
}

// Queries keep a token instead of a pointer, and the object is looked up again when the query is
// drawn. Token 0 marks an end that is a plain point, which is also what a null object becomes.
uint32_t Token(const Object* object) { return object ? AIObjectTokens::GetToken(object) : 0; }

// Copies the bits without converting the number, so a float can share the 32-bit iValue field with
// the integers: 1.0f is stored as 0x3F800000. BitsFloat reverses it in MakeText.
uint32_t FloatBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

float BitsFloat(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Queries

RendererDrawQueue::DrawQuery* RendererDrawQueue::Append(Array<DrawQuery, kMemTagDefault>& queue, uint32_t kind,
                                                        GFXColor color) {
    // The bound applies to the 3D and the 2D queue separately, but they share bWarned: one warning
    // is logged for both until Clear resets it.
    if (queue.GetCount() >= kMaxQueries) {
        if (!bWarned) Log::WarningF(Log::kNone, "Debug draw queue full (%u records): queries dropped", kMaxQueries);
        bWarned = true;
        return nullptr;
    }
    // The returned pointer leads into the queue's array, so it is to be filled in before anything
    // else is appended. Null means the query was dropped, and each caller has to check for it.
    const uint32_t at = queue.AddEmpty(1, true);
    if (at == queue.kInvalidIndex) return nullptr;
    DrawQuery& q = queue[at];
    q.iKind = kind;
    q.oColor = color;
    return &q;
}

// Shared by all 3D kinds except the face, which needs a third point. The kind decides what the
// fields mean: vB is an end point for a line or cylinder, the unit normal for a circle and the
// maximum corner for a box, while fSize is a radius, or 0 where the kind has none.
void RendererDrawQueue::Line(uint32_t kind, const Vector3& a, uint32_t objectA, const Vector3& b, uint32_t objectB,
                             float radius, GFXColor color) {
    DrawQuery* q = Append(a3D, kind, color);
    if (!q) return;
    // An end that follows an object stores no point; ResolveEnd finds its position at drawing
    // time.
    if (!objectA) q->vA = a;
    if (!objectB) q->vB = b;
    q->iObjectA = objectA;
    q->iObjectB = objectB;
    q->fSize = radius;
}

void RendererDrawQueue::QueryDraw3DLine(const Vector3& a, const Vector3& b, GFXColor color) {
    Line(kLine, a, 0, b, 0, 0.0f, color);
}
void RendererDrawQueue::QueryDraw3DLine(const Vector3& a, const Object* b, GFXColor color) {
    Line(kLine, a, 0, Vector3(), Token(b), 0.0f, color);
}
void RendererDrawQueue::QueryDraw3DLine(const Object* a, const Vector3& b, GFXColor color) {
    Line(kLine, Vector3(), Token(a), b, 0, 0.0f, color);
}
void RendererDrawQueue::QueryDraw3DLine(const Object* a, const Object* b, GFXColor color) {
    Line(kLine, Vector3(), Token(a), Vector3(), Token(b), 0.0f, color);
}
void RendererDrawQueue::QueryDraw3DCylinder(const Vector3& a, const Vector3& b, float radius, GFXColor color) {
    Line(kCylinder, a, 0, b, 0, radius, color);
}
void RendererDrawQueue::QueryDraw3DCylinder(const Vector3& a, const Object* b, float radius, GFXColor color) {
    Line(kCylinder, a, 0, Vector3(), Token(b), radius, color);
}
void RendererDrawQueue::QueryDraw3DCylinder(const Object* a, const Vector3& b, float radius, GFXColor color) {
    Line(kCylinder, Vector3(), Token(a), b, 0, radius, color);
}
void RendererDrawQueue::QueryDraw3DCylinder(const Object* a, const Object* b, float radius, GFXColor color) {
    Line(kCylinder, Vector3(), Token(a), Vector3(), Token(b), radius, color);
}

void RendererDrawQueue::QueryDraw3DFace(const Vector3& a, const Vector3& b, const Vector3& c, GFXColor color) {
    if (DrawQuery* q = Append(a3D, kFace, color)) {
        q->vA = a;
        q->vB = b;
        q->vC = c;
    }
}

void RendererDrawQueue::Circle(const Vector3& centre, uint32_t object, const Vector3& normal, float radius,
                               GFXColor color) {
    const float length2 = normal.GetSquaredLength();
    // Normalised here because UpFor later expects a unit direction: (0, 0, 2) has squared length
    // 4, is multiplied by 0.5 and becomes (0, 0, 1). A normal too short to give a direction is
    // stored as the default vector, for ComputeModelMatrix to reject.
    const Vector3 n = length2 > kZeroNormal ? normal * (1.0f / std::sqrt(length2)) : Vector3();
    Line(kCircle, centre, object, n, 0, radius, color);
}

void RendererDrawQueue::QueryDraw3DCircle(const Vector3& centre, const Vector3& normal, float radius,
                                          GFXColor color) {
    Circle(centre, 0, normal, radius, color);
}

void RendererDrawQueue::QueryDraw3DCircle(const Object* centre, const Vector3& normal, float radius,
                                          GFXColor color) {
    Circle(Vector3(), Token(centre), normal, radius, color);
}

void RendererDrawQueue::QueryDraw3DSphere(const Vector3& centre, float radius, GFXColor color) {
    Line(kSphere, centre, 0, Vector3(), 0, radius, color);
}

void RendererDrawQueue::QueryDraw3DSphere(const Object* centre, float radius, GFXColor color) {
    Line(kSphere, Vector3(), Token(centre), Vector3(), 0, radius, color);
}

void RendererDrawQueue::QueryDraw3DAABox(const Vector3& min, const Vector3& max, GFXColor color) {
    Line(kBox, min, 0, max, 0, 0.0f, color);
}

void RendererDrawQueue::QueryDraw3DAABoxCorners(const Vector3& min, const Vector3& max, GFXColor color) {
    Line(kBoxCorners, min, 0, max, 0, 0.0f, color);
}

void RendererDrawQueue::QueryDraw2DRectangle(const Vector2& a, const Vector2& b, GFXColor color) {
    if (DrawQuery* q = Append(a2D, kRectangle, color)) {
        q->vA = Vector3(a.x, a.y, 0.0f);
        q->vB = Vector3(b.x, b.y, 0.0f);
    }
}

void RendererDrawQueue::QueryDraw2DText(const char* text, const Vector2& position, float size, GFXColor color) {
    const uint32_t start = aTexts.GetCount();
    const uint32_t length = text ? uint32_t(std::strlen(text)) : 0;
    // The characters are copied into one shared array, with one more for the terminator, so the
    // caller's string need not outlive the call. The query refers to them by index, which stays
    // right when the array grows.
    if (aTexts.AddEmpty(length + 1, false) == aTexts.kInvalidIndex) {
        Log::Warning(Log::kNone, "Debug draw text dropped: out of memory");
        return;
    }
    // A null text has length 0 and is stored as an empty string, so it must not reach memcpy.
    if (length) std::memcpy(&aTexts[start], text, length);
    aTexts[start + length] = '\0';
    DrawQuery* q = Append(a2D, kText, color);
    if (!q) {
        // The text was added last, so removing it moves no other text and the start indices held
        // by earlier queries stay valid.
        aTexts.RemoveAt(start, length + 1);
        return;
    }
    q->vA = Vector3(position.x, position.y, 0.0f);
    q->fSize = size;
    q->iTextStart = start;
    q->iTextLength = length;
}

// Stores the raw value; MakeText formats it later. Scalars travel in iValue and vectors in vB, and
// the kind tells which of the two to read.
void RendererDrawQueue::Value(uint32_t kind, const Vector2& position, float size, GFXColor color, uint32_t value,
                              const Vector3& vector) {
    if (DrawQuery* q = Append(a2D, kind, color)) {
        q->vA = Vector3(position.x, position.y, 0.0f);
        q->vB = vector;
        q->fSize = size;
        q->iValue = value;
    }
}

void RendererDrawQueue::QueryDraw2DValueFloat(float value, const Vector2& position, float size, GFXColor color) {
    Value(kValueFloat, position, size, color, FloatBits(value), Vector3());
}
void RendererDrawQueue::QueryDraw2DValueU32(uint32_t value, const Vector2& position, float size, GFXColor color) {
    Value(kValueU32, position, size, color, value, Vector3());
}
void RendererDrawQueue::QueryDraw2DValueS32(int32_t value, const Vector2& position, float size, GFXColor color) {
    // The cast keeps the bit pattern and MakeText casts back: -1 is stored as 0xFFFFFFFF and
    // printed as -1.
    Value(kValueS32, position, size, color, uint32_t(value), Vector3());
}
void RendererDrawQueue::QueryDraw2DValueVector2(const Vector2& value, const Vector2& position, float size,
                                                GFXColor color) {
    Value(kValueVector2, position, size, color, 0, Vector3(value.x, value.y, 0.0f));
}
void RendererDrawQueue::QueryDraw2DValueVector3(const Vector3& value, const Vector2& position, float size,
                                                GFXColor color) {
    Value(kValueVector3, position, size, color, 0, value);
}

// The three arrays are emptied together because text queries in a2D index into aTexts. Resetting
// bWarned lets the next overflow be logged again.
void RendererDrawQueue::Clear() {
    a3D.RemoveAll(false);
    a2D.RemoveAll(false);
    aTexts.RemoveAll(false);
    bWarned = false;
}

// ---------------------------------------------------------------------------
// Drawing arithmetic

bool RendererDrawQueue::ResolveEnd(const Vector3& point, uint32_t token, Vector3& out) {
    if (!token) {
        out = point;
        return true;
    }
    // The position is read now and not when the query was made, so the shape follows a moving
    // object. A token that no longer resolves makes the whole query draw nothing.
    const Object* o = AIObjectTokens::Resolve(token);
    if (!o) return false;
    out = o->GetTransform().ComputeGlobalTranslation();
    return true;
}

// Turns a query into the matrix that places a unit shape in the world. False means there is
// nothing to draw, and m has been overwritten even then.
bool RendererDrawQueue::ComputeModelMatrix(const DrawQuery& q, Matrix44& m) {
    m = Matrix44();
    Vector3 a, b;
    switch (q.iKind) {
        case kLine:
            if (!ResolveEnd(q.vA, q.iObjectA, a) || !ResolveEnd(q.vB, q.iObjectB, b)) return false;
            if (a.x == b.x && a.y == b.y && a.z == b.z) return false;
            // The difference scales the axes and a goes into the translation row, so model point
            // (0, 0, 0) lands on a and (1, 1, 1) on b. For a = (1, 2, 3) and b = (4, 2, 3) the
            // factors are (3, 0, 0).
            ScaleRows(m, b - a);
            m.SetRow3(3, a);
            return true;
        case kCircle:
            if (!ResolveEnd(q.vA, q.iObjectA, a)) return false;
            if (q.vB.GetSquaredLength() <= kZeroNormal) return false;  // no plane to lie in
            m.CreateLookAt(a, a + q.vB, UpFor(q.vB));
            ScaleRows(m, Vector3(q.fSize, q.fSize, q.fSize));
            return true;
        case kSphere:
            if (!ResolveEnd(q.vA, q.iObjectA, a)) return false;
            ScaleRows(m, Vector3(q.fSize, q.fSize, q.fSize));
            m.SetRow3(3, a);
            return true;
        case kCylinder: {
            if (!ResolveEnd(q.vA, q.iObjectA, a) || !ResolveEnd(q.vB, q.iObjectB, b)) return false;
            // Coinciding ends are refused before the division by the length below.
            if (a.x == b.x && a.y == b.y && a.z == b.z) return false;
            const Vector3 d = b - a;
            const float length = d.GetLength();
            m.CreateLookAt(a, b, UpFor(d * (1.0f / length)));
            // The radius scales x and y and the distance between the ends scales z, the axis of
            // the look-at.
            ScaleRows(m, Vector3(q.fSize, q.fSize, length));
            return true;
        }
        case kBox:
        case kBoxCorners:
            // Fits a model cube reaching from -0.5 to 0.5. Corners (0, 0, 0) and (2, 4, 6) give
            // factors (2, 4, 6) and centre (1, 2, 3), so x runs from 1 - 1 = 0 to 1 + 1 = 2.
            ScaleRows(m, q.vB - q.vA);
            m.SetRow3(3, (q.vA + q.vB) * 0.5f);
            return true;
        default:
            return false;  // a face draws nothing; 2D kinds have no model matrix
    }
}

// The result points either into the caller's buffer or into aTexts, so it has to be used before
// the next text query or Clear, and while the buffer lives. Other kinds yield an empty string.
const char* RendererDrawQueue::MakeText(const DrawQuery& q, char (&buffer)[kTextBufferSize]) const {
    buffer[0] = '\0';
    switch (q.iKind) {
        case kText:
            // Start plus length is the terminator's index and must lie inside the array: "abc"
            // stored first has start 0 and length 3, and 3 is below the count of 4.
            return q.iTextStart + q.iTextLength < aTexts.GetCount() ? &aTexts[q.iTextStart] : buffer;
        case kValueFloat:
            // snprintf cuts a number too long for the buffer and still terminates it. 3.14159
            // becomes "3.14".
            std::snprintf(buffer, kTextBufferSize, "%.2f", double(BitsFloat(q.iValue)));
            break;
        case kValueU32:
            std::snprintf(buffer, kTextBufferSize, "%u", q.iValue);
            break;
        case kValueS32:
            std::snprintf(buffer, kTextBufferSize, "%d", int32_t(q.iValue));
            break;
        case kValueVector2:
            std::snprintf(buffer, kTextBufferSize, "[%.2f,%.2f]", double(q.vB.x), double(q.vB.y));
            break;
        case kValueVector3:
            std::snprintf(buffer, kTextBufferSize, "[%.2f,%.2f,%.2f]", double(q.vB.x), double(q.vB.y),
                          double(q.vB.z));
            break;
        default:
            break;
    }
    return buffer;
}

}  // namespace EngineCore
}  // namespace Tarvex
