#include "kinettodeleter.h"

#include <new>
#include <system_error>

#include "videocontroller.h"
#include "zundmemory.h"

namespace {

void DestroyTrackedController(VideoController* controller) { ZundTrackedDelete(controller); }

}  // namespace

KinettoDeleter::KinettoDeleter() : m_players("KinettoDeleter::m_players") {
  TvOS->RegisterEventListener(this, 0);
}

KinettoDeleter*& KinettoDeleter::Instance() {
  static KinettoDeleter* instance = nullptr;
  return instance;
}

void KinettoDeleter::PlayerData::DestroyController() {
  VideoController* taken = controller;
  controller = nullptr;
  DestroyTrackedController(taken);  // its time goes to "Kinetto/destructorTime"
  done.exchange(1);
}

void KinettoDeleter::Schedule(VideoController* controller, ITavikStream* stream, IAudioSinkExposed* sink) {
  void* block = ZUNDMallocWithTracking(sizeof(PlayerData), "PlayerData", "kinetto.cpp", 32);
  if (!block) {
    // No record: tear down here, on the script thread. The caller still holds the
    // stream and the sink, so the controller's inputs outlive it.
    DestroyTrackedController(controller);
    return;
  }
  PlayerData* record = ::new (block) PlayerData;
  record->controller = controller;
  if (stream) {
    stream->AddRef();
    record->stream = stream;
  }
  if (sink) {
    sink->AddRef();
    record->sink = sink;
  }
  record->done.exchange(0);
  try {
    record->thread = std::thread(&PlayerData::DestroyController, record);
  } catch (const std::system_error&) {
    record->DestroyController();  // no thread: do its work here
  }

  // A function-local static built on the first call; never unregistered.
  static KinettoDeleter deleter;
  Instance() = &deleter;
  deleter.Append(record);
}

void KinettoDeleter::Append(PlayerData* record) {
  try {
    m_players.push_back(record);
  } catch (const std::bad_alloc&) {
    // The list cannot grow: wait for this record's thread here and drop it at once.
    if (record->thread.joinable()) record->thread.join();
    DropRecord(record);
  }
}

void KinettoDeleter::DropRecord(PlayerData* record) {
  if (record->thread.joinable()) record->thread.join();  // finished its work or about to end
  IAudioSinkExposed* sink = record->sink;
  record->sink = nullptr;
  if (sink) sink->Release();
  ITavikStream* stream = record->stream;
  record->stream = nullptr;
  if (stream) stream->Release();
  record->~PlayerData();
  ZUNDFreeWithTracking(record);
}

void KinettoDeleter::OnHostEvent() {
  size_t index = 0;
  while (index < m_players.size()) {
    PlayerData* record = m_players[index];
    if (record->done.load() == 0) {
      ++index;
      continue;
    }
    m_players.erase(m_players.begin() + index);
    DropRecord(record);
  }
  // An idle deleter holds no tracked memory.
  if (m_players.empty()) m_players.Release();
}

uint64_t KinettoDeleter::PendingRecords() {
  KinettoDeleter* deleter = Instance();
  return deleter ? deleter->m_players.size() : 0;
}
