#pragma once

namespace support {

// Prepares the standard streams before anything is read or written (see
// platform::prepare_standard_streams): a missing or closed stream reads as empty and discards
// what is written to it, and a reader that goes away or a file-size limit makes a write fail
// (and the program report it) instead of killing the process silently. Stops the program when
// the streams cannot be made ready.
void prepare_standard_streams();

}
