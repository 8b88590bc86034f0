// Running the part of a test that needs file permissions to bind as a user without privileges,
// also when the suite runs as root (as CI does): root reads and writes whatever the permission
// bits say.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// The user a run as root becomes: user and group 65534 (the customary "nobody"), with no
// supplementary groups.
inline constexpr uid_t kUnprivilegedUid = 65534;
inline constexpr gid_t kUnprivilegedGid = 65534;

// Runs body as a user whom file permissions bind, its assertions counting for the running test.
//
// Not root: runs body here. Root: gives the trees `reachable` (folders and files that body works
// on, left that user's afterwards) to kUnprivilegedUid, then runs body in a forked child that has
// given up root for good. Each assertion of the child comes back over a pipe and is reported here
// at its own file and line (a fatal one as fatal; a skip skips the test), and a child that dies
// or exits before body has returned fails the test. When the child cannot give up root (no right
// to change its user here), the test is skipped with the reason.
//
// The child is a fork of this process, which may have other threads (Qt's, the platform layer's):
// body must keep to what is sound there: file-system calls, code under test that makes them, and
// assertions. No widgets, no event loop, no new threads.
void RunUnprivileged(const std::vector<std::string>& reachable, const std::function<void()>& body);

// Runs body in this process and thread with the file access of kUnprivilegedUid, for a body that
// must stay here (one that drives widgets, say) but whose file-system calls must be bound by the
// permission bits.
//
// Not root: runs body as it is. Root: gives the trees `reachable` to kUnprivilegedUid as
// RunUnprivileged does, then runs body with the calling thread's file-system user and group set
// to that user (which also drops the capabilities that override file permissions for that
// thread), and sets them back to root afterwards, also when body throws. Only file-system calls
// of the calling thread are bound; the process's supplementary groups still count. When the
// file-system user cannot be changed here, the test is skipped with the reason.
void RunWithUnprivilegedFileAccess(const std::vector<std::string>& reachable,
                                   const std::function<void()>& body);

}  // namespace testing_support
