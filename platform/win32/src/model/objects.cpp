#include "objects.h"

#include <unistd.h>

namespace winsim {

FileObject::~FileObject() {
  if (fd >= 0) ::close(fd);
}

}  // namespace winsim
