// The stand-in host audio module's input manager (IAudioInputMgr) and its script
// class `quorin.AudioInputMgr`. A pull thread, started with the first
// StartInput and joined by the destructor, calls the registered sink while the
// input is started, one request every request-length of real time.
#include "hostobject.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "classdefinition.h"
#include "tavik_audioinput.h"

namespace tavik_host {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kDefaultRequestFrames = 1024;
// Pacing for a format that declares no usable rate.
constexpr int32_t kFallbackSampleRate = 48000;

class StandInAudioInputMgr final : public HostObject<IAudioInputMgr, StandInAudioInputMgr>, public AudioInputHooks {
 public:
  static const Tv::ClassDefinition* Definition();

  ~StandInAudioInputMgr() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
      m_started = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  // --- IAudioInputMgr ---
  bool RegisterInputSink(IAudioInputSink* sink) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = sink;
    ++m_registrations;
    return true;
  }

  bool StartInput(int32_t channels, int32_t bitsPerSample, int32_t sampleRate) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_starts.push_back(AudioInputFormat{channels, bitsPerSample, sampleRate});
      m_format = m_starts.back();
      m_started = true;
      m_nextPull = Clock::now();
      if (!m_thread.joinable()) m_thread = std::thread([this] { PullThread(); });
    }
    m_wake.notify_all();
    return true;
  }

  bool StopInput() override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_started = false;
    ++m_stops;
    // From inside the callback the pull in progress is the caller's own.
    if (std::this_thread::get_id() != m_thread.get_id()) m_pullDone.wait(lock, [this] { return !m_inCallback; });
    return true;
  }

  bool SetVolume(float volume) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_volumes.push_back(volume);
    return true;
  }

  // --- AudioInputHooks ---
  void SetRequestFrames(uint32_t frames) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requestFrames = frames;
  }
  uint32_t GetRequestFrames() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requestFrames;
  }
  void SetRecording(bool recording) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recording = recording;
  }
  std::vector<int16_t> GetReceived() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
  }
  uint64_t GetReceivedSampleCount() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receivedSamples;
  }
  void ClearReceived() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
    m_receivedSamples = 0;
  }
  std::vector<float> GetVolumes() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_volumes;
  }
  std::vector<AudioInputFormat> GetStarts() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_starts;
  }
  uint64_t GetStopCount() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stops;
  }
  uint64_t GetPullCount() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pulls;
  }
  uint64_t GetBadPullCount() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_badPulls;
  }
  bool IsStarted() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started;
  }
  IAudioInputSink* GetRegisteredSink() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sink;
  }
  uint64_t GetRegistrationCount() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_registrations;
  }
  bool WaitForPulls(uint64_t count, double timeoutSeconds) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_pullDone.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                               [&] { return m_pulls >= count; });
  }

 private:
  void PullThread() {
    std::vector<int16_t> buffer;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
      if (!m_started || !m_sink) {
        m_wake.wait(lock);
        continue;
      }
      if (Clock::now() < m_nextPull) {
        m_wake.wait_until(lock, m_nextPull);
        continue;  // the input may have stopped meanwhile
      }
      const int32_t channels = std::max(m_format.channels, 1);
      const int32_t rate = m_format.sampleRate > 0 ? m_format.sampleRate : kFallbackSampleRate;
      const uint32_t frames = m_requestFrames;
      const int64_t capacity = int64_t(frames) * channels;
      buffer.assign(size_t(capacity), 0);
      AudioInputRequest request{int32_t(capacity), channels, buffer.data()};
      IAudioInputSink* sink = m_sink;
      m_inCallback = true;
      lock.unlock();
      const int32_t written = sink->FillBuffer(request);
      lock.lock();
      m_inCallback = false;
      ++m_pulls;
      if (written < 0 || int64_t(written) * channels > capacity) {
        ++m_badPulls;
      } else {
        const size_t samples = size_t(written) * size_t(channels);
        m_receivedSamples += samples;
        if (m_recording) m_received.insert(m_received.end(), buffer.begin(), buffer.begin() + samples);
      }
      // A device plays a whole buffer per request, filled or not.
      m_nextPull += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frames) / rate));
      const Clock::time_point now = Clock::now();
      if (m_nextPull < now) m_nextPull = now;  // late: no burst to catch up
      m_pullDone.notify_all();
    }
  }

  std::mutex m_mutex;  // guards everything below; never held while the sink is called
  std::condition_variable m_wake;      // start, stop, quit
  std::condition_variable m_pullDone;  // a pull ended
  std::thread m_thread;
  bool m_quit = false;
  bool m_started = false;
  bool m_inCallback = false;
  IAudioInputSink* m_sink = nullptr;  // borrowed: the sink stops the input before it goes
  uint64_t m_registrations = 0;
  AudioInputFormat m_format{0, 0, 0};
  uint32_t m_requestFrames = kDefaultRequestFrames;
  Clock::time_point m_nextPull;
  bool m_recording = true;
  std::vector<int16_t> m_received;
  uint64_t m_receivedSamples = 0;
  std::vector<float> m_volumes;
  std::vector<AudioInputFormat> m_starts;
  uint64_t m_stops = 0;
  uint64_t m_pulls = 0;
  uint64_t m_badPulls = 0;
};

// --- script class ---
PyObject* Init(PyObject* self, PyObject* args) {
  StandInAudioInputMgr* manager = SelfAs<StandInAudioInputMgr>(self);
  unsigned int frames = kDefaultRequestFrames;
  if (!manager || !PyArg_ParseTuple(args, "|I:AudioInputMgr", &frames)) return nullptr;
  manager->SetRequestFrames(frames);
  Py_RETURN_NONE;
}

PyObject* SetRequestFramesMethod(PyObject* self, PyObject* args) {
  StandInAudioInputMgr* manager = SelfAs<StandInAudioInputMgr>(self);
  unsigned int frames = 0;
  if (!manager || !PyArg_ParseTuple(args, "I:set_request_frames", &frames)) return nullptr;
  manager->SetRequestFrames(frames);
  Py_RETURN_NONE;
}

PyObject* SetRecordingMethod(PyObject* self, PyObject* args) {
  StandInAudioInputMgr* manager = SelfAs<StandInAudioInputMgr>(self);
  int recording = 1;
  if (!manager || !PyArg_ParseTuple(args, "p:set_recording", &recording)) return nullptr;
  manager->SetRecording(recording != 0);
  Py_RETURN_NONE;
}

PyObject* ClearReceivedMethod(PyObject* self, PyObject* args) {
  StandInAudioInputMgr* manager = SelfAs<StandInAudioInputMgr>(self);
  if (!manager || !PyArg_ParseTuple(args, ":clear_received")) return nullptr;
  manager->ClearReceived();
  Py_RETURN_NONE;
}

PyObject* GetReceivedAttribute(PyObject* self) {
  StandInAudioInputMgr* manager = SelfAs<StandInAudioInputMgr>(self);
  if (!manager) return nullptr;
  const std::vector<int16_t> samples = manager->GetReceived();
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(samples.data()),
                                   Py_ssize_t(samples.size() * sizeof(int16_t)));
}
PyObject* GetReceivedSamplesAttribute(PyObject* self) {
  StandInAudioInputMgr* manager = SelfAs<StandInAudioInputMgr>(self);
  return manager ? PyLong_FromUnsignedLongLong(manager->GetReceivedSampleCount()) : nullptr;
}
PyObject* GetVolumesAttribute(PyObject* self) {
  StandInAudioInputMgr* manager = SelfAs<StandInAudioInputMgr>(self);
  if (!manager) return nullptr;
  const std::vector<float> volumes = manager->GetVolumes();
  PyObject* list = PyList_New(Py_ssize_t(volumes.size()));
  if (!list) return nullptr;
  for (size_t index = 0; index < volumes.size(); ++index) {
    PyObject* value = PyFloat_FromDouble(double(volumes[index]));
    if (!value) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, Py_ssize_t(index), value);
  }
  return list;
}
PyObject* GetStartsAttribute(PyObject* self) {
  StandInAudioInputMgr* manager = SelfAs<StandInAudioInputMgr>(self);
  if (!manager) return nullptr;
  const std::vector<AudioInputFormat> starts = manager->GetStarts();
  PyObject* list = PyList_New(Py_ssize_t(starts.size()));
  if (!list) return nullptr;
  for (size_t index = 0; index < starts.size(); ++index) {
    PyObject* value = Py_BuildValue("(iii)", int(starts[index].channels), int(starts[index].bitsPerSample),
                                    int(starts[index].sampleRate));
    if (!value) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, Py_ssize_t(index), value);
  }
  return list;
}
PyObject* GetStopCountAttribute(PyObject* self) {
  StandInAudioInputMgr* manager = SelfAs<StandInAudioInputMgr>(self);
  return manager ? PyLong_FromUnsignedLongLong(manager->GetStopCount()) : nullptr;
}
PyObject* GetPullCountAttribute(PyObject* self) {
  StandInAudioInputMgr* manager = SelfAs<StandInAudioInputMgr>(self);
  return manager ? PyLong_FromUnsignedLongLong(manager->GetPullCount()) : nullptr;
}
PyObject* GetBadPullCountAttribute(PyObject* self) {
  StandInAudioInputMgr* manager = SelfAs<StandInAudioInputMgr>(self);
  return manager ? PyLong_FromUnsignedLongLong(manager->GetBadPullCount()) : nullptr;
}
PyObject* GetStartedAttribute(PyObject* self) {
  StandInAudioInputMgr* manager = SelfAs<StandInAudioInputMgr>(self);
  return manager ? PyBool_FromLong(manager->IsStarted()) : nullptr;
}
PyObject* GetRequestFramesAttribute(PyObject* self) {
  StandInAudioInputMgr* manager = SelfAs<StandInAudioInputMgr>(self);
  return manager ? PyLong_FromUnsignedLong(manager->GetRequestFrames()) : nullptr;
}
PyObject* GetRegistrationsAttribute(PyObject* self) {
  StandInAudioInputMgr* manager = SelfAs<StandInAudioInputMgr>(self);
  return manager ? PyLong_FromUnsignedLongLong(manager->GetRegistrationCount()) : nullptr;
}
PyObject* GetRegisteredSinkAttribute(PyObject* self) {
  StandInAudioInputMgr* manager = SelfAs<StandInAudioInputMgr>(self);
  if (!manager) return nullptr;
  IAudioInputSink* sink = manager->GetRegisteredSink();
  if (!sink) Py_RETURN_NONE;
  return TavikWrapObjectForPython(sink->GetRoot());
}

Tv::MemberDefinition ReadOnly(const char* name, int32_t type, const char* doc, Tv::MemberGetter getter) {
  return Tv::MemberDefinition{name, type, 0, 0, nullptr, doc, Tv::MemberAccess_ReadOnly, 0, getter, nullptr};
}

const Tv::ClassDefinition* BuildDefinition() {
  static const Tv::Clsid clsid("quorin", "AudioInputMgr");
  static const Tv::IID classIid("AudioInputMgr");
  static ScriptTypeBlock typeBlock = MakeScriptTypeBlock();
  static ClassDefinitionTables tables;
  static Tv::ClassDefinition record;
  const Tv::TavikExposureFunctionSignature none{};
  tables.AddInterface(IRoot::GetIID(), 0);
  tables.AddInterface(IAudioInputMgr::GetIID(), 0);
  tables.AddInterface(classIid, 0);
  tables.AddMethod("__init__", Init,
                   "AudioInputMgr(request_frames=1024): a manager that pulls request_frames sample frames per request",
                   none);
  tables.AddMethod("set_request_frames", SetRequestFramesMethod,
                   "set_request_frames(frames): sample frames per request from the next pull on", none);
  tables.AddMethod("set_recording", SetRecordingMethod,
                   "set_recording(flag): whether received samples are kept (they are counted either way)", none);
  tables.AddMethod("clear_received", ClearReceivedMethod, "forgets the samples received so far", none);
  tables.AddMember(ReadOnly("received", Tv::MemberType_Object,
                            "the samples received so far as bytes: interleaved 16-bit, in pull order",
                            GetReceivedAttribute));
  tables.AddMember(ReadOnly("received_samples", Tv::MemberType_UInt64, "samples of all channels received so far",
                            GetReceivedSamplesAttribute));
  tables.AddMember(ReadOnly("volumes", Tv::MemberType_Object, "every volume set, in order", GetVolumesAttribute));
  tables.AddMember(ReadOnly("starts", Tv::MemberType_Object,
                            "(channels, bits per sample, sample rate) of every start, in order", GetStartsAttribute));
  tables.AddMember(ReadOnly("stop_count", Tv::MemberType_UInt64, "stops so far", GetStopCountAttribute));
  tables.AddMember(ReadOnly("pull_count", Tv::MemberType_UInt64, "pulls so far", GetPullCountAttribute));
  tables.AddMember(ReadOnly("bad_pull_count", Tv::MemberType_UInt64,
                            "pulls that returned more frames than asked for, or a negative count",
                            GetBadPullCountAttribute));
  tables.AddMember(ReadOnly("started", Tv::MemberType_Bool, "whether the input is started", GetStartedAttribute));
  tables.AddMember(ReadOnly("request_frames", Tv::MemberType_Int, "sample frames per request",
                            GetRequestFramesAttribute));
  tables.AddMember(ReadOnly("registrations", Tv::MemberType_UInt64, "sink registrations so far",
                            GetRegistrationsAttribute));
  tables.AddMember(ReadOnly("registered_sink", Tv::MemberType_Object, "the sink registered last, or None",
                            GetRegisteredSinkAttribute));
  tables.AddEndEntries();
  InitializeScriptType(typeBlock, clsid, "The input manager of the stand-in audio module", tables,
                       [](PyTypeObject*, PyObject* args, PyObject* kwds) {
                         return TavikCreateInstanceFromPython(clsid, args, kwds);
                       });
  FillClassDefinition(record, clsid, classIid, "", tables, typeBlock);
  return &record;
}

}  // namespace

const Tv::ClassDefinition* StandInAudioInputMgr::Definition() {
  static const Tv::ClassDefinition* definition = BuildDefinition();
  return definition;
}

void RegisterAudioInputClasses(PyObject* module) {
  std::vector<Tv::ClassRegistration> registrations{
      Tv::ClassRegistration{StandInAudioInputMgr::Definition(), StandInAudioInputMgr::CreateInstance, 0}};
  TvClasses->RegisterClasses(registrations);
  TavikRegisterToModule(module, registrations, {}, {}, {}, {}, {});
}

IAudioInputMgr* CreateAudioInputMgr() { return StandInAudioInputMgr::Create(); }

AudioInputHooks* GetAudioInputHooks(IAudioInputMgr* manager) { return dynamic_cast<StandInAudioInputMgr*>(manager); }

}  // namespace tavik_host
