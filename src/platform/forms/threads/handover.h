// The hand-over queue of the user-interface thread: how other threads get calls run there.
//
// Posted calls run on the Qt event loop of the user-interface thread, in the order they were
// posted (from one thread or several). They wait in the queue's own list, and one Qt event at a
// time stands for all of them: a burst of posts costs no Qt event each, and the memory of a
// burst goes back when it has been served. Sent calls make the sender wait until the call has run
// there; they are served ahead of posted calls not yet taken, by the event loop (Qt's own, a modal
// dialog's, ProcessMessages) and by every wait of the user-interface thread in WaitForSingleObject
// (and so in TThread::WaitFor and TEvent::WaitFor): a thread blocked in a sent call can never
// deadlock a user-interface thread that waits for it. On the user-interface thread itself a sent
// call is a direct call.
//
// The application object makes the one queue of the process and closes it when it goes; a call
// sent after that, or left waiting then, does not run.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/os/core/uniquefd.h"
#include "platform/os/core/waitable.h"

class QObject;

namespace forms {

class HandOverQueue : public os::WaitService {
 public:
  // Binds the queue to the calling thread, which becomes the user-interface thread, and installs
  // it as that thread's wait service.
  HandOverQueue();
  // Closes the queue unless that was done; an open queue goes on the user-interface thread.
  ~HandOverQueue() override;
  HandOverQueue(const HandOverQueue&) = delete;
  HandOverQueue& operator=(const HandOverQueue&) = delete;

  bool IsOwnerThread() const { return std::this_thread::get_id() == owner_; }

  // Queues call to run on the user-interface thread's event loop after every call posted before.
  // An exception that escapes it goes to the application's exception handler. Any thread; false
  // (and call dropped) once the queue is closed.
  bool Post(std::function<void()> call);
  // Runs call on the user-interface thread while the calling thread waits; an exception that
  // escapes it is rethrown here. On the user-interface thread it runs at once. False when the
  // queue was closed before the call could run.
  bool Send(const std::function<void()>& call);

  // Runs every sent call that waits. User-interface thread; re-entrant (a sent call may wait).
  void ServeSent();
  // The same, but leaves the wake-up descriptor alone when none waits.
  void ServeSentIfAny();
  // Runs the posted calls that wait, up to as many as waited when it began (the Qt event's
  // handler). User-interface thread; re-entrant (a call may run an event loop).
  void RunPosted();
  // Cancels the sent calls still waiting (their senders get false) and drops the posted ones; no
  // call is taken from then on, and the thread's waits stop serving the queue. User-interface
  // thread.
  void Close();

  // os::WaitService: the descriptor is readable while sent calls wait.
  int WakeFd() const override { return wake_.Get(); }
  void Serve() override { ServeSent(); }

 private:
  struct SentCall;
  class Receiver;

  // Posts the Qt event that runs the posted calls, unless one is on its way or none waits.
  // Under lock_.
  void WakeForPostedLocked();

  const std::thread::id owner_;
  os::UniqueFd wake_;
  os::WaitService* previous_service_ = nullptr;
  std::mutex lock_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<SentCall>> sent_;
  std::deque<std::function<void()>> posted_;
  bool wake_posted_ = false;  // a Qt event for the posted calls is on its way
  bool closed_ = false;
  QObject* receiver_ = nullptr;  // lives on the user-interface thread until Close
};

// The queue of the user-interface thread while the application object exists, else null.
// Any thread; the copy keeps the queue object alive (closed or not).
std::shared_ptr<HandOverQueue> UserInterfaceQueue();
// Made and cleared by the application object.
void SetUserInterfaceQueue(std::shared_ptr<HandOverQueue> queue);
// Whether the calling thread is the user-interface thread (false while no application exists).
bool IsUserInterfaceThread();

}  // namespace forms
