/* The least a program can do to echo keys: raw mode, one read and one write per key. Backspace
   takes the last character off the screen so that a line never grows. */
#include <termios.h>
#include <unistd.h>

int main(void) {
  struct termios raw;
  char byte;
  static const char prompt[] = "ENTER CHOICE :  ";
  if (tcgetattr(0, &raw) != 0) return 1;
  cfmakeraw(&raw);
  if (tcsetattr(0, TCSANOW, &raw) != 0) return 1;
  if (write(1, prompt, sizeof prompt - 1) < 0) return 1;
  while (read(0, &byte, 1) == 1) {
    if (byte == 0x7f) {
      if (write(1, "\b \b", 3) < 0) return 1;
    } else if (byte == 'q') {
      return 0;
    } else if (write(1, &byte, 1) < 0) {
      return 1;
    }
  }
  return 0;
}
