#include "platform/forms/threads/handover.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/forms/runtime/classes.h"
#include "platform/os/core/eintr.h"

namespace forms {

namespace {

QEvent::Type CallEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

QEvent::Type ServeEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

std::mutex g_queue_lock;
std::shared_ptr<HandOverQueue> g_queue;

}  // namespace

struct HandOverQueue::SentCall {
  const std::function<void()>* call = nullptr;
  std::exception_ptr error;
  bool ran = false;
  bool done = false;
};

// Receives the queue's Qt events on the user-interface thread.
class HandOverQueue::Receiver : public QObject {
 public:
  explicit Receiver(HandOverQueue* queue) : queue_(queue) {}

  bool event(QEvent* event) override {
    if (event->type() == CallEventType()) {
      queue_->RunPosted();
      return true;
    }
    if (event->type() == ServeEventType()) {
      queue_->ServeSent();
      return true;
    }
    return QObject::event(event);
  }

 private:
  HandOverQueue* queue_;
};

HandOverQueue::HandOverQueue()
    : owner_(std::this_thread::get_id()),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      receiver_(new Receiver(this)) {
  if (!wake_.Valid()) {
    delete receiver_;
    throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  previous_service_ = os::SetThreadWaitService(this);
}

HandOverQueue::~HandOverQueue() {
  bool closed = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    closed = closed_;
  }
  // A closed queue may go on any thread (a worker may hold the last reference).
  if (!closed) {
    Close();
  }
}

bool HandOverQueue::Post(std::function<void()> call) {
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_) {
    return false;
  }
  posted_.push_back(std::move(call));
  WakeForPostedLocked();
  return true;
}

void HandOverQueue::WakeForPostedLocked() {
  if (!wake_posted_ && !posted_.empty()) {
    // Under the lock: Close cannot free the receiver while the event is on its way to it.
    QCoreApplication::postEvent(receiver_, new QEvent(CallEventType()));
    wake_posted_ = true;
  }
}

void HandOverQueue::RunPosted() {
  assert(IsOwnerThread());
  std::size_t budget = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    wake_posted_ = false;
    // Only the calls already there: those posted while they run wait for the next wake-up,
    // behind the window system's events, so that a thread that posts without pause cannot
    // starve the windows.
    budget = posted_.size();
  }
  for (; budget > 0; --budget) {
    // Sent calls go first, ahead of every posted call not yet taken.
    ServeSentIfAny();
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (closed_ || posted_.empty()) {
        return;
      }
      call = std::move(posted_.front());
      posted_.pop_front();
      if (posted_.empty()) {
        // A drained list starts afresh: a burst of posts would otherwise keep the list's index
        // at its largest for the life of the process.
        std::deque<std::function<void()>>().swap(posted_);
      }
      // A call may run an event loop of its own (a modal dialog): the calls behind it go on
      // there.
      WakeForPostedLocked();
    }
    CallProtected(nullptr, call);
  }
}

bool HandOverQueue::Send(const std::function<void()>& call) {
  if (IsOwnerThread()) {
    call();
    return true;
  }
  auto sent = std::make_shared<SentCall>();
  sent->call = &call;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) {
      return false;
    }
    sent_.push_back(sent);
    const std::uint64_t one = 1;
    os::RetryOnEintr([&] { return ::write(wake_.Get(), &one, sizeof one); });
    // Served by the event loop even while no posted call is there to go after it.
    QCoreApplication::postEvent(receiver_, new QEvent(ServeEventType()), Qt::HighEventPriority);
  }
  {
    std::unique_lock<std::mutex> lock(lock_);
    done_.wait(lock, [&] { return sent->done; });
  }
  if (sent->error) {
    std::rethrow_exception(sent->error);
  }
  return sent->ran;
}

void HandOverQueue::ServeSent() {
  assert(IsOwnerThread());
  std::uint64_t count = 0;
  os::RetryOnEintr([&] { return ::read(wake_.Get(), &count, sizeof count); });
  for (;;) {
    std::shared_ptr<SentCall> next;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (sent_.empty()) {
        return;
      }
      next = std::move(sent_.front());
      sent_.pop_front();
    }
    try {
      (*next->call)();
    } catch (...) {
      next->error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      next->ran = true;
      next->done = true;
      // The sender frees the record, and with it an exception it carries, on its own thread.
      next.reset();
    }
    done_.notify_all();
  }
}

void HandOverQueue::ServeSentIfAny() {
  bool any = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    any = !sent_.empty();
  }
  if (any) {
    ServeSent();
  }
}

void HandOverQueue::Close() {
  assert(IsOwnerThread());
  QObject* receiver = nullptr;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) {
      return;
    }
    closed_ = true;
    for (const std::shared_ptr<SentCall>& waiting : sent_) {
      waiting->done = true;
    }
    sent_.clear();
    dropped.swap(posted_);
    receiver = receiver_;
    receiver_ = nullptr;
  }
  done_.notify_all();
  // The posted calls not taken go without running, outside the lock (what they hold may post
  // as it goes); Qt frees a wake-up still on its way with the receiver.
  dropped.clear();
  delete receiver;
  if (os::ThreadWaitService() == this) {
    os::SetThreadWaitService(previous_service_);
  }
}

std::shared_ptr<HandOverQueue> UserInterfaceQueue() {
  std::lock_guard<std::mutex> guard(g_queue_lock);
  return g_queue;
}

void SetUserInterfaceQueue(std::shared_ptr<HandOverQueue> queue) {
  std::shared_ptr<HandOverQueue> previous;
  {
    std::lock_guard<std::mutex> guard(g_queue_lock);
    previous = std::exchange(g_queue, std::move(queue));
  }
}

bool IsUserInterfaceThread() {
  const std::shared_ptr<HandOverQueue> queue = UserInterfaceQueue();
  return queue != nullptr && queue->IsOwnerThread();
}

}  // namespace forms
