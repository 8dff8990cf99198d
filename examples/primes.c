/* The example program of the README: counts primes with a sieve.  */

enum { LIMIT = 100 };

struct sieve {
  char composite[LIMIT];
  int found;
};

struct sieve table;
int last_prime;

static void strike(struct sieve *s, int p)
{
  for (int m = p * p; m < LIMIT; m += p)
    s->composite[m] = 1;
}

int count_primes(struct sieve *s)
{
  for (int n = 2; n < LIMIT; n++)
    if (!s->composite[n]) {
      s->found++;
      last_prime = n;
      strike(s, n);
    }
  return s->found;
}

int main(void)
{
  return count_primes(&table);
}
