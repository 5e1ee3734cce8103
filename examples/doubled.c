// Adds up, doubled, the numbers from 1 to 10, with the function that numbers.s defines. It uses no
// `extern` variable, unlike sum.c, so clang compiles it to an object in one step, with kel as its
// assembler (see the README).

int twice(int number);

int start(void) {
  int sum = 0;
  for (int number = 1; number <= 10; ++number) sum += twice(number);
  return sum;
}
