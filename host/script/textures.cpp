// The stand-in host graphics module's texture (IOstTextureRes) and its script
// class `ostrum.OstTextureRes`: BGRA8 storage of a given size that scripts can
// create, resize, invalidate and read back.
#include "hostobject.h"

#include <string.h>

#include "classdefinition.h"
#include "tavik_host_objects.h"

namespace tavik_host {
namespace {

// The class takes no lock, so a call that changes the texture must not overlap with another call
// on it.
class StandInTexture final : public HostObject<IOstTextureRes, StandInTexture>, public TextureHooks {
 public:
  static const Tv::ClassDefinition* Definition();

  uint32_t GetWidth() override { return m_width; }
  uint32_t GetHeight() override { return m_height; }
  bool IsValid() override { return m_valid; }

  bool WritePixels(uint32_t x, uint32_t y, uint32_t width, uint32_t height, const void* pixels,
                   uint32_t pitch) override {
    // The sums are made in 64 bits so that they cannot wrap: x 4294967295 plus width 2 would be 1
    // in 32 bits and pass. Every check comes before the first copy, so a refused write changes
    // neither pixels nor write count nor last pitch.
    if (!m_valid || !pixels || uint64_t(x) + width > m_width || uint64_t(y) + height > m_height ||
        pitch < uint64_t(width) * 4)
      return false;
    const uint8_t* source = static_cast<const uint8_t*>(pixels);
    // Storage rows are m_width * 4 bytes apart, source rows are pitch bytes apart. In a texture 8
    // wide, a write at x 2, y 1 starts at byte (1 * 8 + 2) * 4 = 40. With width 3 and pitch 16, 12
    // bytes of each source row are copied and 4 are skipped.
    for (uint32_t row = 0; row < height; ++row)
      memcpy(&m_pixels[(size_t(y + row) * m_width + x) * 4], source + size_t(row) * pitch, size_t(width) * 4);
    ++m_writeCount;
    m_lastPitch = pitch;
    return true;
  }

  // Stored whether or not the texture is valid, and without any link to WritePixels: the colour
  // neither counts as a write nor follows from the pixels.
  bool SetAverageColor(float red, float green, float blue, float alpha) override {
    m_averageColor[0] = red;
    m_averageColor[1] = green;
    m_averageColor[2] = blue;
    m_averageColor[3] = alpha;
    return true;
  }

  // Existing pixels are lost even when the size stays the same. The average colour, write count
  // and last pitch are kept, so a test that needs fresh values must compare with those from
  // before.
  void Resize(uint32_t width, uint32_t height) override {
    m_width = width;
    m_height = height;
    // The cast makes the whole product a size_t; a 3 by 2 texture gets 24 bytes. A width or height
    // of 0 gives empty storage, and the texture still becomes valid.
    m_pixels.assign(size_t(width) * height * 4, 0);
    m_valid = true;
  }
  // Only the flag changes. Size and pixels stay readable, and Resize is the one call that sets the
  // flag again.
  void Invalidate() override { m_valid = false; }
  std::vector<uint8_t> GetPixels() override { return m_pixels; }
  // The size must come from the member: color is a pointer here despite its brackets, so sizeof
  // color would give the size of a pointer, not the 16 bytes of four floats.
  void GetAverageColor(float color[4]) override { memcpy(color, m_averageColor, sizeof m_averageColor); }
  uint64_t GetWriteCount() override { return m_writeCount; }
  uint32_t GetLastPitch() override { return m_lastPitch; }
  uint64_t GetWeakHolderCount() override { return WeakHolderCount(); }

 private:
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  // A new texture is valid but 0 by 0, so a write of even one pixel is refused until Resize gives
  // it room.
  bool m_valid = true;
  std::vector<uint8_t> m_pixels;
  float m_averageColor[4] = {0, 0, 0, 0};
  uint64_t m_writeCount = 0;
  uint32_t m_lastPitch = 0;
};

// --- script class ---
PyObject* Init(PyObject* self, PyObject* args) {
  StandInTexture* texture = SelfAs<StandInTexture>(self);
  unsigned int width = 0, height = 0;
  // Both arguments are optional, and one left out stays 0, so calling the class with no arguments
  // gives an empty valid texture.
  if (!texture || !PyArg_ParseTuple(args, "|II:OstTextureRes", &width, &height)) return nullptr;
  texture->Resize(width, height);
  Py_RETURN_NONE;
}

PyObject* ResizeMethod(PyObject* self, PyObject* args) {
  StandInTexture* texture = SelfAs<StandInTexture>(self);
  unsigned int width = 0, height = 0;
  if (!texture || !PyArg_ParseTuple(args, "II:resize", &width, &height)) return nullptr;
  texture->Resize(width, height);
  Py_RETURN_NONE;
}

PyObject* InvalidateMethod(PyObject* self, PyObject* args) {
  StandInTexture* texture = SelfAs<StandInTexture>(self);
  if (!texture || !PyArg_ParseTuple(args, ":invalidate")) return nullptr;
  texture->Invalidate();
  Py_RETURN_NONE;
}

PyObject* PixelsMethod(PyObject* self, PyObject* args) {
  StandInTexture* texture = SelfAs<StandInTexture>(self);
  if (!texture || !PyArg_ParseTuple(args, ":pixels")) return nullptr;
  // The local copy must live until the bytes object has made its own. The script thus gets a
  // snapshot that later writes do not change. For an empty texture the result is an empty bytes
  // object.
  std::vector<uint8_t> pixels = texture->GetPixels();
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(pixels.data()), Py_ssize_t(pixels.size()));
}

PyObject* GetWidthAttribute(PyObject* self) {
  StandInTexture* texture = SelfAs<StandInTexture>(self);
  return texture ? PyLong_FromUnsignedLong(texture->GetWidth()) : nullptr;
}
PyObject* GetHeightAttribute(PyObject* self) {
  StandInTexture* texture = SelfAs<StandInTexture>(self);
  return texture ? PyLong_FromUnsignedLong(texture->GetHeight()) : nullptr;
}
PyObject* GetValidAttribute(PyObject* self) {
  StandInTexture* texture = SelfAs<StandInTexture>(self);
  return texture ? PyBool_FromLong(texture->IsValid()) : nullptr;
}
PyObject* GetAverageColorAttribute(PyObject* self) {
  StandInTexture* texture = SelfAs<StandInTexture>(self);
  if (!texture) return nullptr;
  float color[4];
  texture->GetAverageColor(color);
  // Widening to double keeps the exact float value, so a stored 0.1f shows up in a script as about
  // 0.10000000149. Tests should compare with a tolerance or with values that a float holds
  // exactly, such as 0.5.
  return Py_BuildValue("(dddd)", double(color[0]), double(color[1]), double(color[2]), double(color[3]));
}
PyObject* GetWriteCountAttribute(PyObject* self) {
  StandInTexture* texture = SelfAs<StandInTexture>(self);
  return texture ? PyLong_FromUnsignedLongLong(texture->GetWriteCount()) : nullptr;
}
PyObject* GetLastPitchAttribute(PyObject* self) {
  StandInTexture* texture = SelfAs<StandInTexture>(self);
  return texture ? PyLong_FromUnsignedLong(texture->GetLastPitch()) : nullptr;
}
PyObject* GetWeakHoldersAttribute(PyObject* self) {
  StandInTexture* texture = SelfAs<StandInTexture>(self);
  return texture ? PyLong_FromUnsignedLongLong(texture->GetWeakHolderCount()) : nullptr;
}

Tv::MemberDefinition ReadOnly(const char* name, int32_t type, const char* doc, Tv::MemberGetter getter) {
  return Tv::MemberDefinition{name, type, 0, 0, nullptr, doc, Tv::MemberAccess_ReadOnly, 0, getter, nullptr};
}

// The statics keep the tables, type and record alive for as long as scripts may use them. The
// function is meant to run once, through Definition(); another run would repeat the Add calls on
// the same tables.
const Tv::ClassDefinition* BuildDefinition() {
  static const Tv::Clsid clsid("ostrum", "OstTextureRes");
  static const Tv::IID classIid("OstTextureRes");
  static ScriptTypeBlock typeBlock = MakeScriptTypeBlock();
  static ClassDefinitionTables tables;
  static Tv::ClassDefinition record;
  const Tv::TavikExposureFunctionSignature none{};
  tables.AddInterface(IRoot::GetIID(), 0);
  tables.AddInterface(IOstTextureRes::GetIID(), 0);
  tables.AddInterface(classIid, 0);
  tables.AddMethod("__init__", Init, "OstTextureRes(width=0, height=0): a valid texture of that size, all zero",
                   none);
  tables.AddMethod("resize", ResizeMethod, "resize(width, height): new zeroed storage; valid again", none);
  tables.AddMethod("invalidate", InvalidateMethod, "the texture refuses pixels until it is resized", none);
  tables.AddMethod("pixels", PixelsMethod, "the BGRA8 pixels as bytes, rows width * 4 apart", none);
  tables.AddMember(ReadOnly("width", Tv::MemberType_Int, "width in pixels", GetWidthAttribute));
  tables.AddMember(ReadOnly("height", Tv::MemberType_Int, "height in pixels", GetHeightAttribute));
  tables.AddMember(ReadOnly("valid", Tv::MemberType_Bool, "whether the texture takes pixels", GetValidAttribute));
  tables.AddMember(ReadOnly("average_color", Tv::MemberType_Object, "(R, G, B, A) set by the last writer",
                            GetAverageColorAttribute));
  tables.AddMember(ReadOnly("write_count", Tv::MemberType_UInt64, "pixel writes so far", GetWriteCountAttribute));
  tables.AddMember(ReadOnly("last_pitch", Tv::MemberType_Int, "row pitch in bytes of the last write",
                            GetLastPitchAttribute));
  tables.AddMember(ReadOnly("weak_holders", Tv::MemberType_UInt64, "weak references registered with the texture",
                            GetWeakHoldersAttribute));
  // No method or member may be added after this, because the script type and the class record are
  // built from the closed tables.
  tables.AddEndEntries();
  InitializeScriptType(typeBlock, clsid, "A texture of the stand-in graphics module", tables,
                       [](PyTypeObject*, PyObject* args, PyObject* kwds) {
                         // clsid is a static, so the lambda can use it without a capture and still
                         // convert to a plain newfunc pointer.
                         return TavikCreateInstanceFromPython(clsid, args, kwds);
                       });
  FillClassDefinition(record, clsid, classIid, "", tables, typeBlock);
  return &record;
}

}  // namespace

const Tv::ClassDefinition* StandInTexture::Definition() {
  static const Tv::ClassDefinition* definition = BuildDefinition();
  return definition;
}

IOstTextureRes* CreateTexture(uint32_t width, uint32_t height) {
  StandInTexture* texture = StandInTexture::Create();
  // Resize also runs for 0 by 0. The caller gets null only when Create returns null.
  if (texture) texture->Resize(width, height);
  return texture;
}

// The cast names the concrete class, so another implementation of IOstTextureRes gives null even
// if it has TextureHooks as a base. A null texture gives null too.
TextureHooks* GetTextureHooks(IOstTextureRes* texture) { return dynamic_cast<StandInTexture*>(texture); }

void RegisterTextureClasses(PyObject* module) {
  // The Definition() call in this list builds the script type on first use, so it exists before
  // the two registration calls read the record.
  std::vector<Tv::ClassRegistration> registrations{
      Tv::ClassRegistration{StandInTexture::Definition(), StandInTexture::CreateInstance, 0}};
  TvClasses->RegisterClasses(registrations);
  TavikRegisterToModule(module, registrations, {}, {}, {}, {}, {});
}

}  // namespace tavik_host
