// What hangs off a vector besides its methods: per-architecture data slots,
// filled lazily through registered keys, and the swapped globals, other
// modules' variables whose bytes are saved with the vector that was current
// and put back when it becomes current again.

#include "arch/arch.h"

#include "core/errors.h"

#include <cstring>
#include <memory>
#include <vector>

struct wyrarch_data_key {
  int index;
  // 0 while init runs, so that a key asking for its own data is caught.
  int init_p;
  wyrarch_data_init_ftype *init;
  wyrarch_data_free_ftype *free;
};

struct arch_swapped_variable {
  void *address;
  long size;
  void (*init)();
};

namespace {

// Keys and registrations live until exit and never move.
std::vector<std::unique_ptr<wyrarch_data_key>> data_keys;
std::vector<std::unique_ptr<arch_swapped_variable>> swapped_variables;

}  // namespace

const wyrarch_data_key *new_wyrarch_data_key(wyrarch_data_init_ftype *init,
                                             wyrarch_data_free_ftype *free)
{
  int index = static_cast<int>(data_keys.size());
  data_keys.push_back(std::make_unique<wyrarch_data_key>(wyrarch_data_key{index, 1, init, free}));
  return data_keys.back().get();
}

void alloc_wyrarch_data(wyrarch *arch)
{
  wyr_assert(arch->data == NULL);
  arch->nr_data = static_cast<int>(data_keys.size());
  arch->data = std::make_unique<void *[]>(arch->nr_data);
}

void free_wyrarch_data(wyrarch *arch)
{
  wyr_assert(arch->data != NULL);
  for (const auto &key : data_keys) {
    wyrarch_data_key *data = key.get();
    wyr_assert(data->index < arch->nr_data);
    void *&slot = arch->data[data->index];
    if (data->free != nullptr && slot != nullptr) {
      data->free(arch, slot);
      slot = nullptr;
    }
  }
  arch->data.reset();
}

// The assertion texts name the vector "wyrarch"; the local names follow
// them so that the messages read the same.
void set_wyrarch_data(wyrarch *wyrarch, const wyrarch_data_key *data, void *value)
{
  wyr_assert(data->index < wyrarch->nr_data);
  void *&slot = wyrarch->data[data->index];
  if (slot != nullptr) {
    wyr_assert(data->free != NULL);
    data->free(wyrarch, slot);
  }
  slot = value;
}

void *wyrarch_data(wyrarch *wyrarch, const wyrarch_data_key *key)
{
  wyrarch_data_key *data = data_keys[key->index].get();
  wyr_assert(data->index < wyrarch->nr_data);
  if (wyrarch->data[data->index] != nullptr)
    return wyrarch->data[data->index];
  // A builder asking about the vector it is still filling gets nothing.
  if (!wyrarch->installed)
    return nullptr;
  wyr_assert(data->init_p);
  // init_p comes back even when init fails, or the key would report
  // recursion for every later request.
  struct init_running {
    wyrarch_data_key *key;
    ~init_running() { key->init_p = 1; }
  } running{data};
  data->init_p = 0;
  wyr_assert(data->init != NULL);
  void *value = data->init(wyrarch);
  wyrarch->data[data->index] = value;
  wyr_assert(wyrarch->data[data->index] != NULL);
  return value;
}

void add_wyrarch_swap_variable(void *address, long size, void (*init)())
{
  swapped_variables.push_back(
      std::make_unique<arch_swapped_variable>(arch_swapped_variable{address, size, init}));
}

void init_swapped_variables(wyrarch *arch)
{
  for (const auto &variable : swapped_variables) {
    if (variable->address != nullptr)
      arch->swap_copies.push_back(arch_swapped_copy{
          std::make_unique<unsigned char[]>(variable->size), variable.get()});
    if (variable->init != nullptr)
      variable->init();
  }
}

void save_swapped_variables(wyrarch *arch)
{
  for (const arch_swapped_copy &copy : arch->swap_copies)
    std::memcpy(copy.buffer.get(), copy.variable->address, copy.variable->size);
}

void restore_swapped_variables(wyrarch *arch)
{
  for (const arch_swapped_copy &copy : arch->swap_copies)
    std::memcpy(copy.variable->address, copy.buffer.get(), copy.variable->size);
}

void clear_swapped_variables(wyrarch *arch)
{
  for (const arch_swapped_copy &copy : arch->swap_copies)
    std::memset(copy.variable->address, 0, copy.variable->size);
}
