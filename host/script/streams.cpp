// The stand-in host's streams (ITavikStream) and their script classes
// `tavikio.MemoryStream` (over bytes) and `tavikio.FileStream` (over a file),
// with test hooks: fail the read that covers byte N, end the data early at
// byte N, and pause reads. The reader thread reads; scripts set the hooks.
#include "hostobject.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "classdefinition.h"
#include "tavik_host_objects.h"

namespace tavik_host {
namespace {

// What both stream classes share: the position, the hooks and the pause.
template <typename Derived>
class StandInStream : public HostObject<ITavikStream, Derived>, public StreamHooks {
 public:
  // Returns the number of bytes copied, 0 at or past the end of the data, and -1 for a negative
  // length, an armed failure or a source error. A result of -1 leaves the position where it was,
  // so the same range can be read again.
  int64_t Read(void* buffer, int64_t length) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counted before the wait, so the count already includes a read that a pause is holding back.
    // A script can watch it to see that the reader has arrived.
    ++m_readCount;
    // The wait gives up the mutex while it sleeps, so Resume, the other hooks and the getters can
    // run while a read is blocked. Position and hooks are looked at only after waking, so a hook
    // set during the pause applies to this read.
    m_resumed.wait(lock, [this] { return !m_paused; });
    if (length < 0) return -1;
    // The range is half open and uses the requested length, not the length cut to the data. With
    // m_failAt 100 and m_position 96, a length of 4 covers bytes 96 to 99 and passes, while a
    // length of 5 fails.
    if (m_failAt >= 0 && m_position <= m_failAt && m_failAt < m_position + length) return -1;
    // Seek can leave the position past the end, and EndAt can move the end behind it. The max
    // turns that negative difference into 0, a plain end of data. With 10 bytes and position 8, a
    // length of 4 gives a count of 2.
    const int64_t available = std::max<int64_t>(0, EffectiveSizeLocked() - m_position);
    const int64_t count = std::min(length, available);
    if (count > 0 && !ReadSource(m_position, buffer, count)) return -1;
    m_position += count;
    m_furthestRead = std::max(m_furthestRead, m_position);
    return count;
  }

  int64_t Write(const void*, int64_t) override { return -1; }

  // A target past the end is accepted, and reads there return 0. A target below 0 or an unknown
  // whence returns -1 and keeps the old position.
  int64_t Seek(int64_t offset, int32_t whence) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    int64_t base = 0;
    if (whence == 1) {
      base = m_position;
    } else if (whence == 2) {
      // The end follows EndAt: with 100 bytes of data and an end set at 40, Seek(-10, 2) goes to
      // 30.
      base = EffectiveSizeLocked();
    } else if (whence != 0) {
      return -1;
    }
    if (base + offset < 0) return -1;
    m_position = base + offset;
    return m_position;
  }

  int64_t Tell() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_position;
  }

  int64_t GetSize() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return EffectiveSizeLocked();
  }

  // The offset stays armed after a read has failed on it, so later reads that cover the byte fail
  // too. Any negative offset turns the hook off.
  void FailReadAt(int64_t offset) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failAt = offset;
  }
  void EndAt(int64_t offset) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_endAt = offset;
  }
  // A read that is copying holds the mutex, so this call waits for it. Once it returns, no copy is
  // under way and later reads block until Resume.
  void Pause() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paused = true;
  }
  void Resume() override {
    {
      // The flag changes under the mutex so that a reader cannot miss the wake-up between testing
      // the flag and going to sleep.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_paused = false;
    }
    m_resumed.notify_all();
  }
  int64_t GetDataSize() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return EffectiveSizeLocked();
  }
  int64_t GetFurthestRead() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_furthestRead;
  }
  uint64_t GetReadCount() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readCount;
  }

 protected:
  // The source's size in bytes, and a read of `count` bytes at `offset` within it.
  virtual int64_t SourceSize() = 0;
  // Read calls this with m_mutex held, a count above 0 and a range inside SourceSize. An override
  // must not call the public methods, which lock the same non-recursive mutex. Returning false
  // makes Read return -1.
  virtual bool ReadSource(int64_t offset, void* buffer, int64_t count) = 0;

 private:
  // The caller must hold m_mutex. An end of 0 is a real setting that makes the stream look empty;
  // only negative values mean no limit. An end beyond the source changes nothing.
  int64_t EffectiveSizeLocked() {
    const int64_t size = SourceSize();
    return m_endAt >= 0 ? std::min(size, m_endAt) : size;
  }

  std::mutex m_mutex;  // guards everything below; held while a read copies
  std::condition_variable m_resumed;
  int64_t m_position = 0;
  int64_t m_failAt = -1;
  int64_t m_endAt = -1;
  bool m_paused = false;
  int64_t m_furthestRead = 0;
  uint64_t m_readCount = 0;
};

class MemoryStream final : public StandInStream<MemoryStream> {
 public:
  static const Tv::ClassDefinition* Definition();
  // Copies the bytes, so the caller may free its memory afterwards. It takes no lock and leaves
  // the position alone.
  void Assign(const void* data, uint64_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_data.assign(bytes, bytes + size);
  }

 protected:
  int64_t SourceSize() override { return int64_t(m_data.size()); }
  bool ReadSource(int64_t offset, void* buffer, int64_t count) override {
    memcpy(buffer, m_data.data() + offset, size_t(count));
    return true;
  }

 private:
  std::vector<uint8_t> m_data;  // written before the stream is handed to a reader
};

class FileStream final : public StandInStream<FileStream> {
 public:
  static const Tv::ClassDefinition* Definition();
  ~FileStream() override {
    if (m_file) fclose(m_file);
  }
  bool Open(const char* path) {
    if (m_file) fclose(m_file);
    // A failed fopen stores null over the closed handle, which keeps the destructor from closing
    // it a second time.
    m_file = fopen(path, "rb");
    if (!m_file) return false;
    // The size is measured once, here, so later growth of the file is not seen. The file position
    // is left at the end because ReadSource seeks before it reads.
    if (fseek(m_file, 0, SEEK_END) != 0) return false;
    m_size = ftell(m_file);
    return m_size >= 0;
  }

 protected:
  int64_t SourceSize() override { return m_file ? m_size : 0; }
  bool ReadSource(int64_t offset, void* buffer, int64_t count) override {
    // A short fread counts as a failure: if the file has shrunk since Open, a read over the lost
    // part returns -1 instead of fewer bytes.
    return m_file && fseek(m_file, long(offset), SEEK_SET) == 0 && fread(buffer, 1, size_t(count), m_file) == size_t(count);
  }

 private:
  FILE* m_file = nullptr;  // used under the stream's lock
  int64_t m_size = 0;
};

// --- script classes ---
StreamHooks* HooksOfSelf(PyObject* self) {
  IRoot* root = TavikUnwrapObjectFromPython(self);
  // StreamHooks is not a base of IRoot, so only a dynamic_cast can cross from one to the other.
  // The result carries no reference of its own; the script object keeps the stream alive during
  // the call.
  StreamHooks* hooks = root ? dynamic_cast<StreamHooks*>(root) : nullptr;
  if (!hooks) PyErr_SetString(PyExc_TypeError, "the script object holds no stream");
  return hooks;
}

PyObject* MemoryInit(PyObject* self, PyObject* args) {
  MemoryStream* stream = SelfAs<MemoryStream>(self);
  Py_buffer data;
  if (!stream || !PyArg_ParseTuple(args, "y*:MemoryStream", &data)) return nullptr;
  stream->Assign(data.buf, uint64_t(data.len));
  // Assign has made its copy, so the view can go. Until it is released, an exporter such as a
  // bytearray cannot be resized.
  PyBuffer_Release(&data);
  Py_RETURN_NONE;
}

PyObject* FileInit(PyObject* self, PyObject* args) {
  FileStream* stream = SelfAs<FileStream>(self);
  const char* path = nullptr;
  if (!stream || !PyArg_ParseTuple(args, "s:FileStream", &path)) return nullptr;
  if (!stream->Open(path)) {
    // Reads errno as Open's failed call left it, so nothing that may change errno belongs between
    // the two.
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path);
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* FailReadAtMethod(PyObject* self, PyObject* args) {
  StreamHooks* hooks = HooksOfSelf(self);
  long long offset = -1;
  if (!hooks || !PyArg_ParseTuple(args, "L:fail_read_at", &offset)) return nullptr;
  hooks->FailReadAt(offset);
  Py_RETURN_NONE;
}

PyObject* EndAtMethod(PyObject* self, PyObject* args) {
  StreamHooks* hooks = HooksOfSelf(self);
  long long offset = -1;
  if (!hooks || !PyArg_ParseTuple(args, "L:end_at", &offset)) return nullptr;
  hooks->EndAt(offset);
  Py_RETURN_NONE;
}

PyObject* PauseMethod(PyObject* self, PyObject* args) {
  StreamHooks* hooks = HooksOfSelf(self);
  if (!hooks || !PyArg_ParseTuple(args, ":pause")) return nullptr;
  hooks->Pause();
  Py_RETURN_NONE;
}

PyObject* ResumeMethod(PyObject* self, PyObject* args) {
  StreamHooks* hooks = HooksOfSelf(self);
  if (!hooks || !PyArg_ParseTuple(args, ":resume")) return nullptr;
  hooks->Resume();
  Py_RETURN_NONE;
}

PyObject* GetSizeAttribute(PyObject* self) {
  StreamHooks* hooks = HooksOfSelf(self);
  return hooks ? PyLong_FromLongLong(hooks->GetDataSize()) : nullptr;
}
PyObject* GetFurthestReadAttribute(PyObject* self) {
  StreamHooks* hooks = HooksOfSelf(self);
  return hooks ? PyLong_FromLongLong(hooks->GetFurthestRead()) : nullptr;
}
PyObject* GetReadCountAttribute(PyObject* self) {
  StreamHooks* hooks = HooksOfSelf(self);
  return hooks ? PyLong_FromUnsignedLongLong(hooks->GetReadCount()) : nullptr;
}
PyObject* GetRefCountAttribute(PyObject* self) {
  // The count includes the reference that the script object itself holds.
  IRoot* root = TavikUnwrapObjectFromPython(self);
  return root ? PyLong_FromLong(root->GetRefCount()) : nullptr;
}

Tv::MemberDefinition ReadOnly(const char* name, int32_t type, const char* doc, Tv::MemberGetter getter) {
  // The values are matched to the fields of MemberDefinition by position, so a change in the order
  // there must be repeated here.
  return Tv::MemberDefinition{name, type, 0, 0, nullptr, doc, Tv::MemberAccess_ReadOnly, 0, getter, nullptr};
}

// The hooks and attributes that both classes show.
void AddStreamInterface(ClassDefinitionTables& tables) {
  const Tv::TavikExposureFunctionSignature none{};
  tables.AddMethod("fail_read_at", FailReadAtMethod, "fail_read_at(n): the read that covers byte n fails; -1 clears",
                   none);
  tables.AddMethod("end_at", EndAtMethod, "end_at(n): the data seems to end at byte n; -1 clears", none);
  tables.AddMethod("pause", PauseMethod, "reads block until resume()", none);
  tables.AddMethod("resume", ResumeMethod, "lets blocked reads go on", none);
  tables.AddMember(ReadOnly("size", Tv::MemberType_UInt64, "bytes of data, after end_at", GetSizeAttribute));
  tables.AddMember(ReadOnly("furthest_read", Tv::MemberType_UInt64, "the highest position a read reached",
                            GetFurthestReadAttribute));
  tables.AddMember(ReadOnly("read_count", Tv::MemberType_UInt64, "reads so far", GetReadCountAttribute));
  tables.AddMember(ReadOnly("ref_count", Tv::MemberType_Int, "the host object's reference count", GetRefCountAttribute));
}

// Stream appears only as the template argument, and it matters: each instantiation gets its own
// set of statics. Without it, both stream classes would fill the same tables and record. Call it
// once per class, since a second call would run the Add calls on the same tables again.
template <typename Stream>
const Tv::ClassDefinition* BuildDefinition(const Tv::Clsid& clsid, PyCFunction init, const char* initDoc,
                                           newfunc tpNew) {
  static const Tv::IID classIid(clsid.GetClassName());
  static ScriptTypeBlock typeBlock = MakeScriptTypeBlock();
  static ClassDefinitionTables tables;
  static Tv::ClassDefinition record;
  tables.AddInterface(IRoot::GetIID(), 0);
  tables.AddInterface(ITavikStream::GetIID(), 0);
  tables.AddInterface(classIid, 0);
  tables.AddMethod("__init__", init, initDoc, Tv::TavikExposureFunctionSignature{});
  AddStreamInterface(tables);
  // Closes the tables, so it must follow the last AddMethod and AddMember and come before the type
  // and the record are built from them.
  tables.AddEndEntries();
  InitializeScriptType(typeBlock, clsid, "A stream of the stand-in host", tables, tpNew);
  FillClassDefinition(record, clsid, classIid, "", tables, typeBlock);
  return &record;
}

const Tv::Clsid& MemoryStreamClsid() {
  static const Tv::Clsid clsid("tavikio", "MemoryStream");
  return clsid;
}

const Tv::Clsid& FileStreamClsid() {
  static const Tv::Clsid clsid("tavikio", "FileStream");
  return clsid;
}

}  // namespace

const Tv::ClassDefinition* MemoryStream::Definition() {
  // The static runs BuildDefinition on the first call only; later calls return the same record.
  static const Tv::ClassDefinition* definition = BuildDefinition<MemoryStream>(
      MemoryStreamClsid(), MemoryInit, "MemoryStream(data): a stream over a copy of the bytes",
      [](PyTypeObject*, PyObject* args, PyObject* kwds) {
        // The lambda must convert to a plain newfunc pointer and so cannot capture; it gets the
        // class id through the function instead. The call creates the object, wraps it and then
        // runs MemoryInit as the `__init__` of the method table.
        return TavikCreateInstanceFromPython(MemoryStreamClsid(), args, kwds);
      });
  return definition;
}

const Tv::ClassDefinition* FileStream::Definition() {
  static const Tv::ClassDefinition* definition = BuildDefinition<FileStream>(
      FileStreamClsid(), FileInit, "FileStream(path): a stream over the file",
      [](PyTypeObject*, PyObject* args, PyObject* kwds) {
        return TavikCreateInstanceFromPython(FileStreamClsid(), args, kwds);
      });
  return definition;
}

ITavikStream* CreateMemoryStream(const void* data, uint64_t size) {
  MemoryStream* stream = MemoryStream::Create();
  if (stream) stream->Assign(data, size);
  return stream;
}

ITavikStream* CreateFileStream(const char* path) {
  FileStream* stream = FileStream::Create();
  // A stream whose file cannot be opened is released here, so the caller gets either a usable
  // stream or null.
  if (stream && !stream->Open(path)) {
    stream->Release();
    return nullptr;
  }
  return stream;
}

// Gives null for a null stream and for an ITavikStream that does not also implement StreamHooks.
StreamHooks* GetStreamHooks(ITavikStream* stream) { return dynamic_cast<StreamHooks*>(stream); }

void RegisterStreamClasses(PyObject* module) {
  // Calling Definition() here builds both script types before either class is registered.
  std::vector<Tv::ClassRegistration> registrations{
      Tv::ClassRegistration{MemoryStream::Definition(), MemoryStream::CreateInstance, 0},
      Tv::ClassRegistration{FileStream::Definition(), FileStream::CreateInstance, 0}};
  TvClasses->RegisterClasses(registrations);
  TavikRegisterToModule(module, registrations, {}, {}, {}, {}, {});
}

}  // namespace tavik_host
