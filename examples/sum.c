// Adds up, doubled, the numbers that numbers.s defines. They are `extern` variables, which the
// compiler reaches through a `.refptr` entry in a COMDAT section of its own form, so this file is
// compiled to assembly and that line rewritten before kel assembles it (see the README).

extern const int numbers[];
extern const int count;
int twice(int number);

int start(void) {
  int sum = 0;
  for (int i = 0; i < count; ++i) sum += twice(numbers[i]);
  return sum;
}
