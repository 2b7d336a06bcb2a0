// Test support for end-to-end playback: a fixture file in memory behind a test
// stream, the controller over the real reader and decoders (with the waveOut
// sink on the stand-in device, or without a sink), and a host loop that ticks
// the controller and records every picture that reaches the head of the queue.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testmemorystream.h"
#include "videocontroller.h"
#include "waveoutaudiosink.h"

inline std::string FixturePath(const char* name) { return std::string(KINETTO_FIXTURES_DIR) + "/" + name; }

inline std::vector<uint8_t> LoadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The presentation times (ns) of the file's video packets in file order, as
// ffprobe lists them: the independent reference for what must be shown.
inline std::vector<int64_t> ReferencePictureTimes(const std::string& path) {
  std::string command = std::string(KINETTO_FFPROBE) +
                        " -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + path + "'";
  std::vector<int64_t> times;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return times;
  char line[128];
  while (fgets(line, sizeof line, pipe)) {
    double seconds = 0;
    if (sscanf(line, "%lf", &seconds) == 1) times.push_back(static_cast<int64_t>(seconds * 1e9 + 0.5));
  }
  pclose(pipe);
  return times;
}

// A host stream whose reads beyond byte `stallAt` block until Release: a
// download that stalls half-way.
class StallingStream : public IZundStream {
 public:
  StallingStream(const std::vector<uint8_t>& bytes, size_t stallAt) : m_bytes(bytes), m_stallAt(stallAt) {}

  int64_t Read(void* buffer, int64_t length) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_released || m_cursor + static_cast<size_t>(length) <= m_stallAt; });
    size_t count = std::min(static_cast<size_t>(length), m_bytes.size() - m_cursor);
    memcpy(buffer, m_bytes.data() + m_cursor, count);
    m_cursor += count;
    return static_cast<int64_t>(count);
  }
  int64_t Write(const void*, int64_t) override { return -1; }
  int64_t Seek(int64_t offset, int32_t whence) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    int64_t base = whence == 0 ? 0 : whence == 1 ? static_cast<int64_t>(m_cursor) : static_cast<int64_t>(m_bytes.size());
    int64_t target = whence == 2 ? base - offset : base + offset;
    if (whence < 0 || whence > 2 || target < 0 || target >= static_cast<int64_t>(m_bytes.size())) return -1;
    m_cursor = static_cast<size_t>(target);
    return target;
  }
  int64_t Tell() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int64_t>(m_cursor);
  }
  int64_t GetSize() override { return static_cast<int64_t>(m_bytes.size()); }

  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }

 private:
  const std::vector<uint8_t>& m_bytes;
  const size_t m_stallAt;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  size_t m_cursor = 0;
  bool m_released = false;
};

struct ShownPicture {
  int64_t timestamp;   // ns
  uint64_t mediaTime;  // ns, read at the tick that first showed it
};

class PlaybackRun {
 public:
  // With `stallAt`, reads beyond that byte wait until stalling->Release().
  PlaybackRun(const std::string& path, bool withSink, bool looped, size_t stallAt = 0)
      : bytes(LoadFile(path)), stream(bytes.data(), bytes.data() + bytes.size()) {
    if (withSink) sink = std::make_unique<WaveOutAudioSink>();
    if (stallAt) stalling = std::make_unique<StallingStream>(bytes, stallAt);
    IZundStream* source = stalling ? static_cast<IZundStream*>(stalling.get()) : &stream;
    controller = std::make_unique<VideoController>(source, sink.get(), 0, looped);
    states.push_back(controller->GetState());
  }
  ~PlaybackRun() {
    if (stalling) stalling->Release();  // the reader's thread must be able to end
    controller.reset();
  }

  // One host event: tick, then look at the head picture as the player would.
  void Tick() {
    controller->Update();
    State state = controller->GetState();
    if (states.empty() || states.back() != state) states.push_back(state);
    if (VideoFrame* head = controller->PeekCurrentFrame()) {
      if (head->timestamp != lastShown) {
        lastShown = head->timestamp;
        shown.push_back({head->timestamp, controller->GetMediaTime()});
      }
    }
  }
  // Ticks every millisecond until `condition` holds; false after a generous minute.
  template <typename Condition>
  bool TickUntil(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      Tick();
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  bool TickUntilState(State wanted) {
    return TickUntil([&] { return controller->GetState() == wanted; });
  }
  // A slow tick can pass INITIAL_BUFFERING within the tick; a seek from a later
  // state returns to it.
  bool TickUntilInitialBuffering() {
    if (!TickUntil([&] { return controller->GetState() >= INITIAL_BUFFERING; })) return false;
    if (controller->GetState() != INITIAL_BUFFERING) Seek(0);
    return controller->GetState() == INITIAL_BUFFERING;
  }
  void TickFor(std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    TickUntil([&] { return std::chrono::steady_clock::now() >= end; });
  }
  void Seek(uint64_t ns) {
    controller->Seek(ns);
    lastShown = -1;
    shown.clear();
  }

  std::vector<uint8_t> bytes;
  TestMemoryStream stream;
  std::unique_ptr<StallingStream> stalling;
  std::unique_ptr<WaveOutAudioSink> sink;  // outlives the controller, as the player's reference does
  std::unique_ptr<VideoController> controller;
  std::vector<State> states;          // each state once per entry, in order
  std::vector<ShownPicture> shown;    // since the start or the last Seek
  int64_t lastShown = -1;
};
