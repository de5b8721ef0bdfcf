/* The least a program can do before its prompt: write it and wait. */
#include <unistd.h>

int main(void) {
  static const char prompt[] = "ENTER CHOICE :  ";
  char byte;
  if (write(1, prompt, sizeof prompt - 1) < 0) return 1;
  return read(0, &byte, 1) < 0;
}
