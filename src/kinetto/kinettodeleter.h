// Tears down the controllers of destroyed players off the thread that runs the
// scripts: one short-lived thread per controller destroys it (joining the
// reader, decoder and sink threads), and at a later host event, back on the
// script thread, the deleter joins that thread and drops the stream and sink
// references that kept the controller's inputs alive. One instance, made by the
// first Schedule; a host event listener from then on.
//
// Schedule and OnHostEvent run on the script thread only, so the record list
// needs no lock; a record's thread touches only its controller and `done`.
#pragma once

#include <stdint.h>

#include <atomic>
#include <thread>

#include "iaudiosink.h"
#include "itavikstream.h"
#include "tavikobjects.h"
#include "trackablecontainer.h"

class VideoController;

class KinettoDeleter : public ITavikEvents {
 public:
  // Takes ownership of the controller (null too) and its own references on
  // the stream and the sink.
  static void Schedule(VideoController* controller, ITavikStream* stream, IAudioSinkExposed* sink);

  // Drops every record whose thread has finished: joins it, releases the sink,
  // then the stream, and frees the record.
  void OnHostEvent() override;

  // Records not yet dropped (finished or not); 0 before the first Schedule.
  static uint64_t PendingRecords();
  // False until the first Schedule has built the deleter.
  static bool IsBuilt() { return Instance() != nullptr; }

  struct PlayerData {
    VideoController* controller = nullptr;  // owned; the thread empties it when it takes it
    ITavikStream* stream = nullptr;         // counted reference, or null
    IAudioSinkExposed* sink = nullptr;      // counted reference, or null
    std::atomic<int32_t> done{0};           // written by exchange only: 1 once the controller is gone
    std::thread thread;

    // The thread body.
    void DestroyController();
  };

 private:
  KinettoDeleter();
  // At exit only the list's storage goes; records still listed stay.
  ~KinettoDeleter() = default;

  static KinettoDeleter*& Instance();
  void Append(PlayerData* record);
  static void DropRecord(PlayerData* record);

  // In the order of scheduling. Its storage is given back whenever it empties.
  TrackableVector<PlayerData*> m_players;
};
