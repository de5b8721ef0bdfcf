/*
 * Changes a line's modes by reading them, altering the speed and the flow control bits, and
 * writing the whole set back in one call. Bits that no case names therefore keep the values they
 * were found with.
 */
#include "printer_app/serial_line.h"

#include <termios.h>

namespace quill::printer_app {
namespace {

// 9600 and any speed not listed give B9600.
speed_t speedOf(int baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B9600;
  }
}

}  // namespace

bool setSerialLine(int fd, const DeviceTarget& target) {
  termios modes{};
  // Fails for a descriptor that is closed or no terminal, before anything is changed.
  if (::tcgetattr(fd, &modes) != 0) return false;
  ::cfsetospeed(&modes, speedOf(target.baud));
  ::cfsetispeed(&modes, speedOf(target.baud));
  switch (target.flow) {
    case FlowControl::AsFound:
      break;
    case FlowControl::None:
      modes.c_iflag &= ~(IXON | IXOFF | IXANY);
      modes.c_cflag &= ~CRTSCTS;
      break;
    case FlowControl::XonXoff:
      // Only XON resumes: any other byte from the printer (a status reply) must not.
      modes.c_iflag |= IXON;
      modes.c_iflag &= ~IXANY;
      // Hardware pacing goes off here, or an idle CTS wire could hold back output that XON/XOFF
      // should govern alone.
      modes.c_cflag &= ~CRTSCTS;
      break;
    case FlowControl::RtsCts:
      modes.c_iflag &= ~(IXON | IXOFF | IXANY);
      modes.c_cflag |= CRTSCTS;
      break;
  }
  return ::tcsetattr(fd, TCSANOW, &modes) == 0;
}

}  // namespace quill::printer_app
