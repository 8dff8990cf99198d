// Link tables: the entry constructor and set-up every link table shares,
// the reading of an input's canonical symbols that a link keeps for the
// file's life, and the table the ELF vectors make until their linker
// exists.

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_link.h"
#include "objfile-lib/kaz_target.h"

#include <new>

kaz_hash_entry *kaz_link_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                   const char *name)
{
  if (entry == nullptr)
    entry = static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(kaz_link_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = kaz_hash_new_entry(entry, table, name);
  if (entry == nullptr)
    return nullptr;
  auto *link = reinterpret_cast<kaz_link_entry *>(entry);
  link->link_kind = link_new;
  link->undefined_next = nullptr;
  return entry;
}

bool kaz_link_table_init(kaz_link_hash_table *table, kaz_file *output,
                         kaz_hash_entry_constructor constructor)
{
  table->creator_vector = output->file_vector;
  table->undefined_head = nullptr;
  table->undefined_tail = nullptr;
  table->table_kind = 0;
  return kaz_hash_setup(&table->table, constructor);
}

bool generic_load_input_symbols(kaz_file *file)
{
  if (file->output_symbols != nullptr)
    return true;
  long space = file->file_vector->symtab_space(file);
  if (space < 0)
    return false;
  // Room for the terminating null even when the format asks for none.
  std::size_t bytes = space < static_cast<long>(sizeof(kaz_symbol *))
                          ? sizeof(kaz_symbol *)
                          : static_cast<std::size_t>(space);
  auto **symbols = static_cast<kaz_symbol **>(kaz_pool_zalloc(file, bytes));
  if (symbols == nullptr)
    return false;
  long count = file->file_vector->read_symtab(file, symbols);
  if (count < 0)
    return false;
  file->output_symbols = symbols;
  file->symbol_count = static_cast<unsigned>(count);
  return true;
}

kaz_link_hash_table *kaz_link_table_standin_new(kaz_file *file)
{
  auto *table = new (std::nothrow) kaz_link_hash_table{};
  if (table == nullptr) {
    kaz_record_error(kaz_err_no_memory);
    return nullptr;
  }
  if (!kaz_link_table_init(table, file, kaz_link_new_entry)) {
    delete table;
    return nullptr;
  }
  return table;
}

void kaz_link_table_standin_free(kaz_link_hash_table *table)
{
  kaz_hash_release(&table->table);
  delete table;
}

bool kaz_link_add_symbols_standin(kaz_file *, kaz_link_context *)
{
  return true;
}
