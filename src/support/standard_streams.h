#pragma once

namespace support {

// Prepares the standard streams before anything is read or written: each of descriptors 0, 1
// and 2 that is closed is opened on /dev/null (or, where there is none to open, on a stream as
// empty that discards what is written), and SIGPIPE and SIGXFSZ are ignored, so that a
// reader that goes away or a file-size limit makes a write fail (and the program report it)
// instead of killing the process silently.
void prepare_standard_streams();

}
