// The Java language's parts inside this folder: its primitive types, the
// character printer and type descriptors, the texts of its messages, the
// evaluator of its own elements, the value and type printers, and the
// expression parser (grammar jv-exp.y, lexer, names resolved to variables,
// fields and classes).
#pragma once

#include "core/format_cells.h"

struct type;
struct ui_file;
struct objfile;
struct value_object;
struct parsed_expression;
struct counted_text;
union semantic_value;

// The primitive types, made once at start-up: variable suffix, type code,
// size in bytes, flags, name, descriptor letter.
#define WYR_JAVA_PRIMITIVE_TYPES(X)                          \
  X(int, TYPE_CODE_INT, 4, 0, "int", 'I')                    \
  X(short, TYPE_CODE_INT, 2, 0, "short", 'S')                \
  X(long, TYPE_CODE_INT, 8, 0, "long", 'J')                  \
  X(byte, TYPE_CODE_INT, 1, 0, "byte", 'B')                  \
  X(boolean, TYPE_CODE_BOOL, 1, 0, "boolean", 'Z')           \
  X(char, TYPE_CODE_CHAR, 2, TYPE_FLAG_UNSIGNED, "char", 'C') \
  X(float, TYPE_CODE_FLT, 4, 0, "float", 'F')                \
  X(double, TYPE_CODE_FLT, 8, 0, "double", 'D')              \
  X(void, TYPE_CODE_VOID, 1, 0, "void", 'V')

#define WYR_DECLARE_JAVA_TYPE(name, ...) extern type *java_##name##_type;
WYR_JAVA_PRIMITIVE_TYPES(WYR_DECLARE_JAVA_TYPE)
#undef WYR_DECLARE_JAVA_TYPE

void java_emit_char(int c, ui_file *stream, int quoter);
type *java_create_fundamental_type(objfile *owner, int id);

// The primitive type of descriptor LETTER; other letters are an error.
type *java_primitive_type(int letter);
// The primitive type named by exactly LENGTH characters of NAME, or null.
type *java_primitive_type_from_name(const char *name, int length);
// T wrapped in DIMENSIONS array levels, each over an int range 0 .. 0.
type *java_array_type(type *t, int dimensions);
// A type descriptor ("[I", "[[Ljava/lang/String;") in Java's notation:
// its length, the text written to BUFFER (not NUL-terminated), and a
// new heap text (free it).
int java_demangled_descriptor_length(const char *descriptor);
void java_demangled_descriptor_copy(char *buffer, const char *descriptor);
char *java_demangle_type_descriptor(const char *descriptor);
type *java_lookup_type(const char *descriptor);
[[noreturn]] void java_value_string();

// The struct type of the class NAME seen from the expression's block, or
// null.
type *java_lookup_class(const char *name);

// Where the types made from the program's class objects live.  The symbol
// tables sit above this folder and fill the record from
// install_symbol_table_hooks: the object file without a file that owns
// the class types, made on first use (null: the types live on the heap);
// the class symbol of CLASS_TYPE, whose class object is at ADDRESS, added
// to its "<java-classes>" block; and a count that moves on whenever an
// object file is destroyed (with the types it owned).  Until then nothing
// is registered.
struct java_class_home {
  objfile *(*dynamics_objfile)();
  void (*add_class_symbol)(type *class_type, core_addr address);
  unsigned long (*objfiles_destroyed)();
};
extern java_class_home java_class_table;

// The run-time classes.  A class value is a class object of the runtime
// or a pointer to one, read through the members of its debugging type.
// The type of the class (null for a null pointer), found again by name
// once made; a damaged class object is an error naming its address.
type *type_from_class(value_object *clas);
// Fills T's superclass, fields, length and methods from the class object.
void java_link_class_type(type *t, value_object *clas);
bool java_class_is_primitive(value_object *clas);
// The element class of an array class, kept in its "methods" member.
value_object *java_array_element_class(value_object *clas);
// The class object of the object (or pointer to one) OBJECT.
value_object *java_class_from_object(value_object *object);
// True for a pointer to a class whose root class is java.lang.Object or
// begins with a "vtable" field.
bool is_java_object_type(type *t);
// The "java.lang.Object" type: an error without one, or null.
type *get_java_object_type();
type *java_object_type_if_known();
// The bytes before an array's length: java.lang.Object's, else two
// pointers.
int java_object_header_size();

// MSGID through the message catalogue, as long as its translation has the
// same printf conversions; else MSGID itself.
const char *java_message(const char *msgid);

value_object *java_evaluate(type *expect_type, parsed_expression *exp, int *pos, int eval_mode);

int java_print_typed_contents(type *t, const char *contents, int embedded_offset,
                              core_addr address, ui_file *stream, int format, int deref_ref,
                              int recurse, int pretty);
int java_print_whole_value(value_object *v, ui_file *stream, int format, int pretty);
void java_print_type_with_name(type *t, const char *variable_name, ui_file *stream, int show,
                               int level);
void java_print_type_core(type *t, ui_file *stream, int show, int level);

// The parser: 0 when an expression was read; errors are thrown.
int java_parse_expression();
int java_lex_token();
extern semantic_value java_token_value;
// INTEGER_LITERAL, FLOATING_POINT_LITERAL or ERROR, the value in *OUT.
int java_parse_number(const char *text, int length, int is_float, semantic_value *out);
[[noreturn]] void java_report_parse_error(const char *message);
// Throws the catalogue's form of TEXT as an ordinary error.
[[noreturn]] void java_parse_error_text(const char *text);
// Object and array creation, which expressions cannot do.
[[noreturn]] void java_unsupported_creation(const char *what);

// What the grammar's actions do with names.
type *java_class_type_from_name(counted_text name);
void java_emit_expression_name(counted_text name);
void java_emit_field_names(counted_text names);
void java_subscript_of_name(counted_text name);
void java_cast_through_expression();
