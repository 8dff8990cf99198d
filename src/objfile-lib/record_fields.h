// The field loaders and storers behind the external records of every format
// whose records are listed field by field (ELF, COFF, a.out): one template
// per kind of field, reading and writing through the header byte-order
// operations of the file's vector, and the check that a record's fields
// tile it.  IO is any record with the vector as its member v.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "objfile-lib/kaz_target.h"

namespace kaz_record_fields {

// Unsigned, 1, 2 or 4 bytes.
template <unsigned width, typename IO, typename T>
void load_word(const IO &f, const unsigned char *p, T &out)
{
  static_assert(width == 1 || width == 2 || width == 4, "a word is 1, 2 or 4 bytes");
  if constexpr (width == 1)
    out = static_cast<T>(p[0]);
  else if constexpr (width == 2)
    out = static_cast<T>(f.v->hdr_load16(p));
  else
    out = static_cast<T>(f.v->hdr_load32(p));
}

template <unsigned width, typename IO, typename T>
void store_word(const IO &f, T value, unsigned char *p)
{
  static_assert(width == 1 || width == 2 || width == 4, "a word is 1, 2 or 4 bytes");
  if constexpr (width == 1)
    p[0] = static_cast<unsigned char>(value);
  else if constexpr (width == 2)
    f.v->hdr_store16(static_cast<std::uint16_t>(value), p);
  else
    f.v->hdr_store32(static_cast<std::uint32_t>(value), p);
}

// Two's complement, 2 or 4 bytes.
template <unsigned width, typename IO, typename T>
void load_signed(const IO &f, const unsigned char *p, T &out)
{
  static_assert(width == 2 || width == 4, "a signed field is 2 or 4 bytes");
  if constexpr (width == 2)
    out = static_cast<T>(f.v->hdr_load16_signed(p));
  else
    out = static_cast<T>(f.v->hdr_load32_signed(p));
}

template <unsigned width, typename IO, typename T>
void store_signed(const IO &f, T value, unsigned char *p)
{
  static_assert(width == 2 || width == 4, "a signed field is 2 or 4 bytes");
  if constexpr (width == 2)
    f.v->hdr_store16(static_cast<std::uint16_t>(value), p);
  else
    f.v->hdr_store32(static_cast<std::uint32_t>(value), p);
}

// WIDTH bytes copied as they stand into an array field of that size.
template <unsigned width, typename IO, typename T, std::size_t n>
void load_bytes(const IO &, const unsigned char *p, T (&out)[n])
{
  static_assert(width == n && sizeof(T) == 1, "a byte field fills its array");
  std::memcpy(out, p, n);
}

template <unsigned width, typename IO, typename T, std::size_t n>
void store_bytes(const IO &, const T (&value)[n], unsigned char *p)
{
  static_assert(width == n && sizeof(T) == 1, "a byte field fills its array");
  std::memcpy(p, value, n);
}

struct field_extent {
  unsigned offset;
  unsigned width;
};

// Whether the fields follow one another from offset 0 to the record's end.
template <std::size_t n>
constexpr bool fields_tile(const field_extent (&fields)[n], unsigned size)
{
  unsigned end = 0;
  for (const field_extent &field : fields) {
    if (field.offset != end)
      return false;
    end += field.width;
  }
  return end == size;
}

} // namespace kaz_record_fields

// Generators for a record listed as FIELD (internal field, offset, width,
// kind) rows.  The conversions call load_KIND and store_KIND as found
// where they are expanded, so a format can add kinds of its own beside
// the ones above.
#define KAZ_LOAD_FIELD(field, at, width, kind) load_##kind<width>(f, bytes + (at), internal->field);
#define KAZ_STORE_FIELD(field, at, width, kind) store_##kind<width>(f, internal->field, bytes + (at));

// NAME_fields_in and NAME_fields_out, converting with IO_TYPE.
#define KAZ_RECORD_CONVERSIONS(io_type, name, record, fields)                             \
  void name##_fields_in(const io_type &f, const void *external, record *internal)        \
  {                                                                                       \
    const auto *bytes = static_cast<const unsigned char *>(external);                     \
    fields(KAZ_LOAD_FIELD)                                                                \
  }                                                                                       \
  void name##_fields_out(const io_type &f, const record *internal, void *external)       \
  {                                                                                       \
    auto *bytes = static_cast<unsigned char *>(external);                                 \
    fields(KAZ_STORE_FIELD)                                                               \
  }

// NAME_size, and the check that the fields tile the record.
#define KAZ_FIELD_EXTENT(field, at, width, kind) kaz_record_fields::field_extent{at, width},
#define KAZ_RECORD_EXTENTS(name, size, fields)                                            \
  constexpr unsigned name##_size = size;                                                  \
  constexpr kaz_record_fields::field_extent name##_extents[] = {fields(KAZ_FIELD_EXTENT)}; \
  static_assert(kaz_record_fields::fields_tile(name##_extents, name##_size),              \
                "the fields of " #name " must tile it");
