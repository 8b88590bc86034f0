// What another user leaves where this user's files would go. The tests run as root and hand what
// they plant to another uid with chown (a link with lchown); without root there is nobody else to
// plant for, and such tests skip.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace testing_support {

// A user that no process of the machine runs as.
inline constexpr uid_t kOtherUid = 4242;

// Whether this process can make things another user's (it runs as root).
bool CanPlantForAnotherUser();

// A folder (its parent must exist) with the mode, owned by owner. Fails the test when it cannot.
void PlantFolder(const std::string& path, mode_t mode = 0700, uid_t owner = kOtherUid);
// A file with the bytes and the mode, owned by owner.
void PlantFile(const std::string& path, std::string_view bytes, mode_t mode = 0644,
               uid_t owner = kOtherUid);
// A symbolic link at path to target, owned by owner.
void PlantLink(const std::string& target, const std::string& path, uid_t owner = kOtherUid);

}  // namespace testing_support
