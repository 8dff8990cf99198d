// The V3 demangler on tables of names: what it writes in C++, verbose,
// type-only and Java modes, the constructor and destructor kinds, the
// operator table, the substitution numbering, and hostile names that must
// fail fast rather than crash, loop or eat memory.

#include "support/demangle_v3.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Feeds tables of mangled names to the demangler's C entry points and compares the returned text,
// or its absence, with the expected value. Most tables go through expect_cases, which calls decode
// for a row; decode passes the raw result to take, which turns null into an empty optional and
// frees the buffer. The Java and kind tables call other entry points and so have loops of their
// own. One piece of state outlives a call: demangle_v3 leaves its verbose setting behind for
// demangle_v3_java, so the order of those two calls matters. The later tests build long or damaged
// names in code, with base36 and doubling_name writing the substitution indexes.
constexpr int params_ansi = 3;
// A flag bit, so it can be joined to params_ansi with "|" or passed alone.
constexpr int verbose = 0x8;
// Lets a bare type such as "PKc" be decoded without the "_Z" prefix; whole names such as "_Z1fv"
// still work under it.
constexpr int types = 0x10;

// Takes ownership of text, which must come from malloc or be null. An empty optional means "no
// text" and stays distinct from an empty string.
std::optional<std::string> take(char *text)
{
  // The deleter has to be std::free to match the demangler's allocation; unique_ptr skips the
  // deleter for a null pointer.
  std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
  if (!owned)
    return std::nullopt;
  // The copy is built before owned goes out of scope and frees the buffer, so the caller holds
  // nothing that dangles.
  return std::string(owned.get());
}

// The name travels as a C string, so a zero byte inside it would end it early. The call also sets
// the verbose state that a later demangle_v3_java call reads.
std::optional<std::string> decode(const std::string &name, int options = params_ansi)
{
  return take(demangle_v3(name.c_str(), options));
}

// Makes the result independent of the test that ran before: with verbose left on, "_ZN1AC1Ev"
// would read "A.A[in-charge]()" instead of "A.A()".
std::optional<std::string> decode_java(const std::string &name)
{
  // The Java entry uses the verbose setting of the last demangle_v3 call.
  decode("_Z1fv", params_ansi);
  return take(demangle_v3_java(name.c_str()));
}

// Plain pointers rather than std::string, because expected has to be able to hold null.
struct decode_case {
  const char *mangled;
  const char *expected;  // null: no text
};

// Runs all rows under one set of options. The checks are EXPECT, not ASSERT, so one bad row does
// not hide the rows after it.
void expect_cases(const std::vector<decode_case> &cases, int options)
{
  for (const decode_case &c : cases) {
    // A missing text is compared as "(null)", which gives a readable mismatch instead of reading
    // an empty optional. In the other branch *got is evaluated only when the check has failed, and
    // then got holds a value.
    std::optional<std::string> got = decode(c.mangled, options);
    if (c.expected)
      EXPECT_EQ(got.value_or("(null)"), c.expected) << c.mangled;
    else
      EXPECT_FALSE(got.has_value()) << c.mangled << " gave " << *got;
  }
}

// Covers whole names: plain and nested functions, escapes, templates, local and special names, and
// input that must be refused. A bare "_Z" is the odd one out, as it comes back unchanged rather
// than as null.
TEST(DemangleV3, NamesAndFunctions)
{
  // The number before an identifier is its length, so in "_Z7a__U41_v" the seven characters
  // "a__U41_" are the name, 0x41 is "A", and the final "v" is the empty parameter list. In
  // "_ZN1AIiE1fIcEEvT_" both A and f have arguments; "T_" reads the innermost list, hence char and
  // not int.
  expect_cases(
      {
          {"_Z3foov", "foo()"},
          {"_Z3fooic", "foo(int, char)"},
          {"_Z3fooiz", "foo(int, ...)"},
          {"_Z1f", "f"},
          {"_ZN1A1fEv", "A::f()"},
          {"_ZNK1A1fEv", "A::f() const"},
          {"_ZNVK1A1fEv", "A::f() volatile const"},
          {"_ZN1AC1Ev", "A::A()"},
          {"_ZN1AD0Ev", "A::~A()"},
          {"_ZN1AIiEC2Ev", "A<int>::A()"},
          {"_ZN1AplERKS_", "A::operator+(A const&)"},
          {"_ZN1AcviEv", "A::operator int()"},
          {"_ZN1AcvPiEv", "A::operator int*()"},
          {"_ZN1AnwEj", "A::operator new(unsigned)"},
          {"_ZN1AdaEPv", "A::operator delete[](void*)"},
          {"_ZNSt6vectorIiSaIiEE9push_backERKi",
           "std::vector<int, std::allocator<int> >::push_back(int const&)"},
          {"_ZSt4swapRSsS_", "std::swap(std::string&, std::string&)"},
          {"_ZN12_GLOBAL__N_13fooEv", "(anonymous namespace)::foo()"},
          {"_ZN12_GLOBAL_.N_13fooEv", "(anonymous namespace)::foo()"},
          {"_ZN12_GLOBAL__X_13fooEv", "_GLOBAL__X_1::foo()"},
          {"_ZN4java4lang6Object8toStringEv", "java::lang::Object::toString()"},
          // Escapes: two hex digits give one byte; no digits give "__U".
          {"_Z7a__U41_v", "aA()"},
          {"_Z6a__U_bv", "a__Ub()"},
          {"_Z6a__Ug_v", nullptr},
          {"_Z4a__Uv", nullptr},
          // Template functions have a return type, constructors and
          // conversion operators never.
          {"_Z1fIiEvT_", "void f<int>(int)"},
          {"_Z1fI1AIiEEvv", "void f<A<int> >()"},
          {"_ZN1A1fIiEEvv", "void A::f<int>()"},
          {"_ZN1AC1IiEET_", "A::A<int>(int)"},
          {"_ZN1AIiE1fIcEEvT_", "void A<int>::f<char>(char)"},
          {"_ZlsIiEvv", "void operator<< <int>()"},
          {"_Z1fIiE", "f<int>"},
          {"_Z1fIEvv", "void f<>()"},
          // Local names.
          {"_ZZ3foovE3bar", "foo()::bar"},
          {"_ZZ3foovEs", "foo()::string literal"},
          {"_ZZ1fvE1x_0", "f()::x"},
          {"_ZZ1fvE1x_", nullptr},
          {"_ZZ1fvE1gv", "f()::g()"},
          {"_ZZ1fvEN1A1gEv", "f()::A::g()"},
          {"_ZZNK1A1fEvE1x", "A::f() const::x"},
          {"_ZZNK1A1fEvE1gv", "A::f() const::g()"},
          {"_ZGVZNK1A1fEvE1x", "guard variable for A::f() const::x"},
          // Special names.
          {"_ZTV1A", "vtable for A"},
          {"_ZTT1A", "VTT for A"},
          {"_ZTI1A", "typeinfo for A"},
          {"_ZTS1A", "typeinfo name for A"},
          {"_ZTF1A", "typeinfo fn for A"},
          {"_ZTJ1A", "java Class for A"},
          {"_ZTIPKc", "typeinfo for char const*"},
          {"_ZGV1a", "guard variable for a"},
          {"_ZGR1a", "reference temporary for a"},
          {"_ZThn8_N1A1fEv", "non-virtual thunk to A::f()"},
          {"_ZTv0_n12_N1A1fEv", "virtual thunk to A::f()"},
          {"_ZTch0_v4_n8_N1A1fEv", "covariant return thunk to A::f()"},
          {"_ZThn8_NK1A1fEv", "non-virtual thunk to A::f() const"},
          {"_ZTC1B0_1A", "construction vtable for A-in-B"},
          {"_ZTX1A", nullptr},
          {"_ZGX1a", nullptr},
          {"_ZTv0n12_N1A1fEv", nullptr},
          {"_ZTcx0_h0_N1A1fEv", nullptr},
          // Not names, or not whole ones.
          {"_Z", "_Z"},
          {"_Z3", nullptr},
          {"_ZX", nullptr},
          {"_Z0v", nullptr},
          {"_ZN1A", nullptr},
          {"_ZN1A!E", nullptr},
          {"_ZN1AC4Ev", nullptr},
          {"_ZN1AD3Ev", nullptr},
          {"_ZN1AzzEv", nullptr},
          {"_ZN1AaAEv", nullptr},
          {"_Z1fv.cold", nullptr},
          {"foo", nullptr},
          {"", nullptr},
      },
      params_ansi);
}

// Checks how declarators wrap around the type they modify. Qualifiers follow their type, so "PKc",
// a pointer to const char, reads "char const*"; pointers to arrays and functions need the inner
// parentheses.
TEST(DemangleV3, Types)
{
  // "_Z1fM1AFivERS1_" and its neighbour with "S0_" differ only in the candidate read back: "S_" is
  // A, "S0_" the function type and "S1_" the member pointer. The reference therefore lands inside
  // "(A::*&)" in one and "(&)" in the other. A function type needs its parameter list spelt out,
  // so "PFvvE" decodes and "PFvE" does not.
  expect_cases(
      {
          {"_Z1fPKc", "f(char const*)"},
          {"_Z1fPVKi", "f(int volatile const*)"},
          {"_Z1fPrKi", "f(int restrict const*)"},
          {"_Z1fKPi", "f(int* const)"},
          {"_Z1fPiS_", "f(int*, int*)"},
          {"_Z1fSs", "f(std::string)"},
          {"_Z1fSiSoSd", "f(std::istream, std::ostream, std::iostream)"},
          {"_Z1fSbIwE", "f(std::basic_string<wchar_t>)"},
          {"_Z1fabcdefghijlmnostwxyz",
           "f(signed char, bool, char, double, long double, float, __float128, unsigned char, "
           "int, unsigned, long, unsigned long, __int128, unsigned __int128, short, unsigned "
           "short, wchar_t, long long, unsigned long long, ...)"},
          {"_Z1fk", nullptr},
          {"_Z1fp", nullptr},
          {"_Z1fq", nullptr},
          {"_Z1fA10_i", "f(int[10])"},
          {"_Z1fPA10_i", "f(int (*) [10])"},
          {"_Z1fRA10_i", "f(int (&) [10])"},
          {"_Z1fPA_i", "f(int (*) [])"},
          {"_Z1fM1AA10_i", "f(int (A::*) [10])"},
          // The first bound is the outer one.
          {"_Z1fA2_A3_i", "f(int[2][3])"},
          {"_Z1fPA2_A3_A4_i", "f(int (*) [2][3][4])"},
          // An array read back through a substitution or a template parameter
          // nests like one written out.
          {"_Z1fA3_iRS_", "f(int[3], int (&) [3])"},
          {"_Z1fA3_iA2_S_", "f(int[3], int[2][3])"},
          {"_Z1fA3_iPA2_S_", "f(int[3], int (*) [2][3])"},
          {"_Z1fIA3_cEvRKT_", "void f<char[3]>(char const (&) [3])"},
          {"_Z1fIA3_iEvM1AT_", "void f<int[3]>(int (A::*) [3])"},
          {"_Z1fPFviE", "f(void (*)(int))"},
          {"_Z1fRFviE", "f(void (&)(int))"},
          {"_Z1fPPFviE", "f(void (**)(int))"},
          {"_Z1fM1AFivE", "f(int (A::*)())"},
          {"_Z1fM1AFivERS1_", "f(int (A::*)(), int (A::*&)())"},
          {"_Z1fM1AFivERS0_", "f(int (A::*)(), int (&)())"},
          {"_Z1fM1Ai", "f(int A::*)"},
          {"_Z1fPM1Ai", "f(int A::**)"},
          {"_Z1fM1APFvvE", "f(void (*A::*)())"},
          {"_Z1fPFvvE", "f(void (*)())"},
          {"_Z1fPFvE", nullptr},
          {"_Z1fFvvE", nullptr},
          {"_Z1fM1AKFivE", nullptr},
          // A return type that is itself a declarator wraps the one returned.
          {"_Z1fPFPFvdEiE", "f(void (*(*)(int))(double))"},
          {"_Z1fPFPA3_ivE", "f(int (*(*)()) [3])"},
          {"_Z1fA10_PFvvE", "f(void (*[10])())"},
          {"_Z1fIiEPFvvEv", "void (*f<int>())()"},
          {"_ZNK1A1fIiEEPFvvEv", "void (*A::f<int>() const)()"},
          {"_Z1fIPFvvEET_S1_", "void (*f<void (*)()>(void (*)()))()"},
          {"_Z1fIPFvvEEvT_PS1_", "void f<void (*)()>(void (*)(), void (**)())"},
          {"_Z1fCd", "f(complex double)"},
          {"_Z1fG1A", "f(imaginary A)"},
          {"_Z1fU3fooi", "f(foo int)"},
          {"_Z1fu3foo", "f(foo)"},
          {"_Z1f!", nullptr},
      },
      params_ansi);
}

// Literals print by type: int bare, long with an "l", others with a cast as in "(long long)5",
// while bool accepts just 0 and 1. Operands of an expression get parentheses.
TEST(DemangleV3, TemplateArgumentsAndExpressions)
{
  // In "_Z1kILi3EEvRAplT_Li1E_i" the array bound is itself an expression: "T_" is 3, so the bound
  // reads "(3)+(1)". "T0_" asks for a second argument and fails when the list has one. In
  // "_ZN1ZIL_Z2giEE1hEv" the length 2 takes "gi" as the name, which leaves no parameters and so no
  // "()".
  expect_cases(
      {
          {"_Z1fILi5EEvv", "void f<5>()"},
          {"_Z1fILb1EEvv", "void f<true>()"},
          {"_Z1fILb0EEvv", "void f<false>()"},
          {"_Z1fILb2EEvv", nullptr},
          {"_Z1fILl5EEvv", "void f<5l>()"},
          {"_Z1fILm5EEvv", "void f<5l>()"},
          {"_Z1fILin5EEvv", "void f<-5>()"},
          {"_Z1fILc97EEvv", "void f<97>()"},
          {"_Z1fILj7EEvv", "void f<7>()"},
          {"_Z1fILx5EEvv", "void f<(long long)5>()"},
          {"_Z1fIL1E3EEvv", "void f<(E)3>()"},
          {"_Z1fIXplLi1ELi2EEEvv", "void f<(1)+(2)>()"},
          {"_Z1fIXquLb1ELi1ELi2EEEvv", "void f<(true)?(1):(2)>()"},
          {"_Z1fIXngLi1EEEvv", "void f<-(1)>()"},
          {"_Z1fIXstiEEvv", "void f< sizeof(int)>()"},
          {"_Z1fIXsrN1A1BE1cEEvv", "void f<A::B::c>()"},
          {"_Z1fIXadL_Z1gvEEEvv", "void f<&(g())>()"},
          {"_Z1fIXzzLi1EEEvv", nullptr},
          {"_Z1fIXLi1EEEvv", "void f<1>()"},
          {"_Z1fIXnt1AEEvv", nullptr},
          // External names, as the mangling rules write them and in the
          // older spelling without the "_".
          {"_Z1fIL_Z1gvEEvv", "void f<g()>()"},
          {"_Z1fILZ1gvEEvv", "void f<g()>()"},
          {"_ZN1ZIL_Z2giEE1hEv", "Z<gi>::h()"},
          {"_Z1kILi3EEvRAplT_Li1E_i", "void k<3>(int (&) [(3)+(1)])"},
          {"_Z2szIiEvPAstT__c", "void sz<int>(char (*) [ sizeof(int)])"},
          {"_Z1fT_", nullptr},
          {"_Z1fIiEvT0_", nullptr},
          {"_ZN1A1fIiEEvT_S1_", "void A::f<int>(int, int)"},
          {"_ZN1AIiE1fIXT_EEEvv", "void A<int>::f<int>()"},
      },
      params_ansi);
}

// Every candidate counts: one too many or too few renumbers all later "S_".
TEST(DemangleV3, SubstitutionNumbering)
{
  // Inner parts are numbered before the types built on them. In "_Z1fPKcS_S0_" the qualified "char
  // const" is "S_" and the pointer to it "S0_". A template name precedes its instance as well: in
  // "_ZN1AIiE1fES0_S_", "S_" is A and "S0_" is "A<int>".
  expect_cases(
      {
          {"_Z1fPKcS_S0_", "f(char const*, char const, char const*)"},
          {"_Z1fRKiS_S0_", "f(int const&, int const, int const&)"},
          {"_Z1fPPiS_S0_", "f(int**, int*, int**)"},
          {"_Z1fPiS_", "f(int*, int*)"},
          {"_Z1fiS_", nullptr},  // built-in types are no candidates
          {"_Z1fu3fooS_", "f(foo, foo)"},  // vendor types are
          {"_Z1fSsS_", nullptr},  // nor are abbreviations read whole
          {"_Z1fSaIcES_", "f(std::allocator<char>, std::allocator<char>)"},
          {"_Z1fSaIcESa", "f(std::allocator<char>, std::allocator)"},
          {"_Z1fSt3fooS_", "f(std::foo, std::foo)"},
          {"_Z1fNSt3fooES_", "f(std::foo, std::foo)"},
          {"_ZN1A1B1fES_S0_", "A::B::f(A, A::B)"},
          {"_ZN1AIiE1fES0_S_", "A<int>::f(A<int>, A)"},
          {"_Z1fN1A1BES_S0_", "f(A::B, A, A::B)"},
          {"_Z1fM1AFivES_S1_", "f(int (A::*)(), A, int (A::*)())"},
          {"_Z1fI1AEvT_S1_", "void f<A>(A, A)"},
          {"_Z1fIiEvT_S_", "void f<int>(int, f)"},
          {"_ZN1N1fIiEEvT_S1_", "void N::f<int>(int, int)"},
          {"_ZN1N1fIiEEvT_S2_", nullptr},
          // A template template parameter is a candidate alone and with its
          // arguments, as the compilers number them.
          {"_Z1fI3BoxEvT_IiES2_S1_IcE", "void f<Box>(Box<int>, Box<int>, Box<char>)"},
          // Past "S9_" the numbers continue in capitals: "SA_", "SB_".
          {"_Z4many2C02C12C22C32C42C52C62C72C82C93C103C113C12S9_SA_SB_S_3C13SC_",
           "many(C0, C1, C2, C3, C4, C5, C6, C7, C8, C9, C10, C11, C12, C10, C11, C12, C0, C13, "
           "C13)"},
          {"_Z1fSA_", nullptr},
      },
      params_ansi);
}

// Spells out the expected text of the operator codes, so a wrong or swapped entry in the demangler
// shows up by its code.
TEST(DemangleV3, OperatorTable)
{
  // The text is appended straight to "operator", so word operators carry their own leading blank,
  // as in " new", and symbols have none.
  struct op {
    const char *code;
    const char *text;
  };
  // Rows stand in byte order, capitals before small letters. The "cv" conversion is absent because
  // it is followed by a type and has no fixed text.
  const std::vector<op> table = {
      {"aN", "&="},       {"aS", "="},       {"aa", "&&"},      {"ad", "&"},   {"an", "&"},
      {"cl", "()"},       {"cm", ","},       {"co", "~"},       {"dV", "/="},  {"da", " delete[]"},
      {"de", "*"},        {"dl", " delete"}, {"dv", "/"},       {"eO", "^="},  {"eo", "^"},
      {"eq", "=="},       {"ge", ">="},      {"gt", ">"},       {"ix", "[]"},  {"lS", "<<="},
      {"le", "<="},       {"ls", "<<"},      {"lt", "<"},       {"mI", "-="},  {"mL", "*="},
      {"mi", "-"},        {"ml", "*"},       {"mm", "--"},      {"na", " new[]"},
      {"ne", "!="},       {"ng", "-"},       {"nt", "!"},       {"nw", " new"}, {"oR", "|="},
      {"oo", "||"},       {"or", "|"},       {"pL", "+="},      {"pl", "+"},   {"pm", "->*"},
      {"pp", "++"},       {"ps", "+"},       {"pt", "->"},      {"qu", "?"},   {"rM", "%="},
      {"rS", ">>="},      {"rm", "%"},       {"rs", ">>"},      {"sz", " sizeof"},
  };
  // Catches a row dropped or added by accident; the loop below would pass on a shortened table
  // without noticing.
  ASSERT_EQ(table.size(), 48u);
  for (const op &row : table) {
    // Wraps the code as a member of class A without parameters: "pl" gives "_ZN1AplEv", which must
    // read "A::operator+()".
    std::string name = std::string("_ZN1A") + row.code + "Ev";
    EXPECT_EQ(decode(name).value_or("(null)"), std::string("A::operator") + row.text + "()")
        << row.code;
  }
  // Codes around and between the rows.
  for (const char *code : {"aA", "ab", "ce", "dz", "ix0", "oz", "sa", "zz", "AA"})
    EXPECT_FALSE(decode(std::string("_ZN1A") + code + "Ev").has_value()) << code;
}

// Verbose output keeps what the plain text leaves out: constructor and destructor variants, thunk
// offsets, discriminators, literal casts and the full standard class names.
TEST(DemangleV3, Verbose)
{
  // The printed discriminator is one more than the number in the name: "x_0" gives "[#1]" and
  // "x_3" gives "[#4]". A string literal without a number shows "[#0]", a plain name without one
  // shows nothing. In offsets "n" is the minus sign, so "n12" prints as -12.
  expect_cases(
      {
          {"_ZN1AC1Ev", "A::A[in-charge]()"},
          {"_ZN1AC2Ev", "A::A[not-in-charge]()"},
          {"_ZN1AC3Ev", "A::A[allocating]()"},
          {"_ZN1AD0Ev", "A::~A [in-charge deleting]()"},
          {"_ZN1AD1Ev", "A::~A [in-charge]()"},
          {"_ZN1AD2Ev", "A::~A [not-in-charge]()"},
          {"_Z1fSs", "f(std::basic_string<char, std::char_traits<char>, std::allocator<char> >)"},
          {"_Z1fSi", "f(std::basic_istream<char, std::char_traits<char> >)"},
          {"_Z1fSo", "f(std::basic_ostream<char, std::char_traits<char> >)"},
          {"_Z1fSd", "f(std::basic_iostream<char, std::char_traits<char> >)"},
          {"_ZNSsC1Ev",
           "std::basic_string<char, std::char_traits<char>, std::allocator<char> "
           ">::basic_string[in-charge]()"},
          {"_ZThn8_N1A1fEv", "non-virtual thunk [nv:-8] to A::f()"},
          {"_ZTv0_n12_N1A1fEv", "virtual thunk [v:0,-12] to A::f()"},
          {"_ZTch0_v4_n8_N1A1fEv", "covariant return thunk [nv:0] [v:4,-8] to A::f()"},
          {"_ZTC1B8_1A", "construction vtable for A-in-B 8"},
          {"_ZZ1fvE1x", "f()::x"},
          {"_ZZ1fvE1x_0", "f()::x [#1]"},
          {"_ZZ1fvEs", "f()::string literal [#0]"},
          {"_ZZ1fvEs_1", "f()::string literal [#2]"},
          {"_ZZNK1A1fEvE1x_3", "A::f() const::x [#4]"},
          {"_ZNKZ1fvE1x_0E", "f()::x [#1] const"},
          {"_Z1fILi5EEvv", "void f<(int)5>()"},
          {"_Z1fILb1EEvv", "void f<(bool)1>()"},
          {"_Z1fPFYviE", "f(void (*) [extern \"C\"] (int))"},
      },
      params_ansi | verbose);
  // The setting lasts until the next call of demangle_v3.
  EXPECT_EQ(take(demangle_v3_java("_ZN1AC1Ev")).value_or("(null)"), "A.A[in-charge]()");
  // Does two jobs: it shows that the same name reads plainly again, and it switches the setting
  // off for the Java call that follows. Moving or removing it would change what that call returns.
  EXPECT_EQ(decode("_ZN1AC1Ev").value_or("(null)"), "A::A()");
  EXPECT_EQ(take(demangle_v3_java("_ZN1AC1Ev")).value_or("(null)"), "A.A()");
}

// Bare types decode under this flag, but still have to be complete: "F" stops too early, and "T_"
// has no template arguments to refer to.
TEST(DemangleV3, TypesOnly)
{
  expect_cases(
      {
          {"i", "int"},
          {"PKc", "char const*"},
          {"N1A1BE", "A::B"},
          {"PFviE", "void (*)(int)"},
          {"1AIiE", "A<int>"},
          {"T_", nullptr},
          {"F", nullptr},
          {"_Z1fv", "f()"},
      },
      types);
  // The same encodings without the flag must give null, so ordinary words like "i" are not
  // mistaken for types.
  EXPECT_FALSE(decode("i", params_ansi).has_value());
  EXPECT_FALSE(decode("PKc", 0).has_value());
}

// Java output joins names with ".", reads built-in codes as Java types, drops the pointer mark and
// keeps the reference mark. A pointer to JArray becomes "[]", once per nesting level.
TEST(DemangleV3, Java)
{
  // In "_Z3fooP6JArrayIiES1_" JArray is "S_", its instance "S0_" and the pointer "S1_", so the
  // second parameter is an array again. Unlike demangle_v3, this entry gives back "foo" unchanged.
  const std::vector<decode_case> cases = {
      {"_Z1fbcwx", "f(boolean, byte, char, long)"},
      {"_ZN4java4lang6Object8toStringEv", "java.lang.Object.toString()"},
      {"_Z3fooPi", "foo(int)"},
      {"_Z3fooRPi", "foo(int&)"},
      {"_Z3fooP6JArrayIiE", "foo(int[])"},
      {"_Z3fooP6JArrayIP6JArrayIiEE", "foo(int[][])"},
      {"_Z3fooP6JArrayIiES1_", "foo(int[], int[])"},
      {"_Z3fooP6JArrayIPN4java4lang6StringEE", "foo(java.lang.String[])"},
      {"_ZN1A1BC1Ev", "A.B.B()"},
      {"foo", "foo"},
      {"_Z", "_Z"},
      {"_ZX", nullptr},
  };
  // This loop mirrors expect_cases, but has to go through decode_java to reach the other entry
  // point.
  for (const decode_case &c : cases) {
    std::optional<std::string> got = decode_java(c.mangled);
    if (c.expected)
      EXPECT_EQ(got.value_or("(null)"), c.expected) << c.mangled;
    else
      EXPECT_FALSE(got.has_value()) << c.mangled;
  }
}

// Zero means "not one". Constructor kinds equal the digit after "C", while destructor kinds are
// the digit after "D" plus one, since "D0" would otherwise look like no destructor.
TEST(DemangleV3, ConstructorAndDestructorKinds)
{
  // Holds the expected answers of both functions, so a constructor is also checked for not being
  // reported as a destructor, and the reverse.
  struct kind_case {
    const char *mangled;
    int constructor;
    int destructor;
  };
  // A kind does not need a parameter list ("_ZN1AC1E" gives 1) and is seen through a thunk, but
  // trailing rubbish or a missing closing "E" brings the answer back to 0.
  const std::vector<kind_case> cases = {
      {"_ZN1AC1Ev", 1, 0},      {"_ZN1AC2Ev", 2, 0},      {"_ZN1AC3Ev", 3, 0},
      {"_ZN1AD0Ev", 0, 1},      {"_ZN1AD1Ev", 0, 2},      {"_ZN1AD2Ev", 0, 3},
      {"_ZN1AIiEC2ERKS0_", 2, 0}, {"_ZNSsD1Ev", 0, 2},    {"_ZThn8_N1AD1Ev", 0, 2},
      {"_ZN1A1fEv", 0, 0},      {"_ZN1AC4Ev", 0, 0},      {"_ZN1AC1E", 1, 0},       {"_ZN1AC1Ev!", 0, 0},
      {"_ZN1AC1", 0, 0},        {"C1", 0, 0},             {"_Z", 0, 0},
  };
  for (const kind_case &c : cases) {
    EXPECT_EQ(v3_constructor_kind(c.mangled), c.constructor) << c.mangled;
    EXPECT_EQ(v3_destructor_kind(c.mangled), c.destructor) << c.mangled;
  }
}

// Writes a number the way substitution indexes are spelt, in base 36 with capital letters: 10
// gives "A" and 36 gives "10".
std::string base36(unsigned n)
{
  const char *digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string text;
  // The body has to run once even for 0, which must give "0"; an empty text would turn "S0_" into
  // "S_", a different candidate.
  do {
    // Remainders come out lowest digit first, so each goes in at the front.
    text.insert(text.begin(), digits[n % 36]);
    n /= 36;
  } while (n);
  return text;
}

// "A<int>" then steps that each write the previous type twice.
std::string doubling_name(int steps)
{
  // Sets up two candidates: "S_" is the template A and "S0_" is "A<int>", the type the first step
  // doubles.
  std::string name = "_Z1f1AIiE";
  for (int k = 1; k <= steps; ++k) {
    // Each step adds exactly one candidate, so the newest type before step k is index k - 1. Step
    // 1 appends "S_IS0_S0_E", which becomes "S1_"; step 2 then appends "S_IS1_S1_E".
    std::string index = base36(k - 1);
    // The name grows by about ten characters a step while the decoded text roughly doubles.
    name += "S_IS" + index + "_S" + index + "_E";
  }
  return name;
}

// Numbers that overflow int must fail, not wrap into a valid length or index.
TEST(DemangleV3, HostileNumbers)
{
  // Several values are picked so that a 32-bit wrap would give a plausible result. 4294967297
  // would become length 1 and read "f"; "T4294967295_" plus one would become 0, the existing first
  // argument; "x_4294967296" would read as the valid "x_0".
  expect_cases(
      {
          {"_Z4294967297f", nullptr},  // wraps to 1 in 32 bits
          {"_Z18446744073709551617f", nullptr},
          {"_Z2147483647f", nullptr},  // longer than the rest
          {"_Z1fPiS1Z141Z3_", nullptr},  // 2^32 - 1, so "+ 1" wraps to "S_"
          {"_Z1fPiSZIK0ZK_", nullptr},   // 2^31
          {"_Z1fPiSZZZZZZZZZZZZ_", nullptr},
          {"_Z1fIiEvT4294967295_", nullptr},
          {"_Z1fIiEvT99999999999999999999_", nullptr},
          {"_ZZ1fvE1x_4294967296", nullptr},
          {"_Z1fIXadL_Z4294967297gEEEvv", nullptr},
          // Escapes: more hex digits than the buffer, or none before the end.
          {"_Z33a__U0000000000000000000000000041_v", nullptr},
          {"_Z32a__U000000000000000000000000041_v", "aA()"},
          {"_Z5a__U4v", nullptr},
          {"_Z7a__U41_v", "aA()"},
      },
      params_ansi);
}

// Repeats one construct at a time, thousands of levels deep, to check that nesting ends in null
// instead of exhausting the stack.
TEST(DemangleV3, HostileNesting)
{
  // Tried twice: directly after "_Z", where a name should start, and after "1f", where it is a
  // parameter type.
  const std::string deep(100000, 'P');
  EXPECT_FALSE(decode("_Z" + deep + "i").has_value());
  EXPECT_FALSE(decode("_Z1f" + deep + "i").has_value());
  EXPECT_FALSE(decode("_Z1f" + std::string(100000, 'R') + "i").has_value());
  // "A1_" repeated before "i" is a well-formed array type, like the two-level "A2_A3_i" that
  // decodes in the Types test, so here the depth decides.
  std::string nested_arrays = "_Z1f";
  for (int i = 0; i < 20000; ++i)
    nested_arrays += "A1_";
  EXPECT_FALSE(decode(nested_arrays + "i").has_value());
  // Repeats the "pointer to member of A" prefix, whose member type is in turn another member
  // pointer.
  std::string nested_members = "_Z1f";
  for (int i = 0; i < 20000; ++i)
    nested_members += "M1A";
  EXPECT_FALSE(decode(nested_members + "i").has_value());
  std::string nested_templates = "_Z1f";
  for (int i = 0; i < 20000; ++i)
    nested_templates += "1AI";
  EXPECT_FALSE(decode(nested_templates + "i").has_value());
  std::string nested_expressions = "_Z1fIX";
  for (int i = 0; i < 50000; ++i)
    nested_expressions += "ng";
  // Closes the expression and the argument list and adds the signature. With a single "ng" this is
  // "_Z1fIXngLi1EEEvv", which decodes to "void f<-(1)>()", so only the depth differs.
  nested_expressions += "Li1EEEvv";
  EXPECT_FALSE(decode(nested_expressions).has_value());
  std::string nested_locals;
  for (int i = 0; i < 20000; ++i)
    nested_locals += "Z";
  EXPECT_FALSE(decode("_Z" + nested_locals + "1fv").has_value());
  // Moderate depth still decodes.
  EXPECT_EQ(decode("_Z1f" + std::string(50, 'P') + "i").value_or("(null)"),
            "f(int" + std::string(50, '*') + ")");
}

// Short input can ask for huge output. The limit has to leave room for moderate expansion, hence
// one case on each side of it.
TEST(DemangleV3, HostileOutputSize)
{
  // Ten doublings fit; forty would ask for terabytes.
  std::optional<std::string> ten = decode(doubling_name(10));
  // Fatal on purpose, because the next check dereferences ten.
  ASSERT_TRUE(ten.has_value());
  // rfind with start 0 can match only at the beginning, so this tests the prefix without spelling
  // out the whole long text.
  EXPECT_EQ(ten->rfind("f(A<int>, A<A<int>, A<int> >, ", 0), 0u);
  // Forty steps make about 2^40 copies of "A<int>" from a name of a few hundred characters.
  EXPECT_FALSE(decode(doubling_name(40)).has_value());
  // Quadratic copying through prefix candidates is bounded as well.
  std::string long_prefix = "_ZN";
  // Every "1a" adds a scope and a longer prefix. Copying each prefix at three characters a level
  // would total about 3 * 100000 * 100000 / 2, or 15 billion characters, from a 200 KB name.
  for (int i = 0; i < 100000; ++i)
    long_prefix += "1a";
  EXPECT_FALSE(decode(long_prefix + "Ev").has_value());
}

// Whatever the damage to a good name, the result is a text or null.
TEST(DemangleV3, DamagedNamesStaySafe)
{
  // The samples mix constructs so that damage lands in many parsers: thunks, expressions, local
  // names, nested declarators, substitutions, array bounds and escapes.
  const std::vector<std::string> names = {
      "_ZNSt6vectorIiSaIiEE9push_backERKi",
      "_ZTC1B0_1A",
      "_ZTv0_n12_N1A1fEv",
      "_ZTch0_v4_n8_N1A1fEv",
      "_Z1fIXquLb1ELi1ELi2EEEvv",
      "_ZZNK1A1fEvE1x_3",
      "_Z1fPFPFvdEiE",
      "_ZNK1A1fIiEEPFvvEv",
      "_Z1fM1AFivERS0_",
      "_Z1fI3BoxEvT_IiES2_S1_IcE",
      "_Z1kILi3EEvRAplT_Li1E_i",
      "_Z1fPA2_A3_A4_i",
      "_Z7a__U41_v",
      doubling_name(3),
  };
  // Results are deliberately not compared. The test passes when all calls return, and memory
  // errors show when it runs under the sanitizers.
  for (const std::string &name : names) {
    // Runs from the empty string up to and including the whole name, hence "<=".
    for (std::size_t n = 0; n <= name.size(); ++n) {
      std::string prefix = name.substr(0, n);
      for (int options : {params_ansi, params_ansi | verbose, types})
        decode(prefix, options);
      // Also switches verbose off again through its inner decode call.
      decode_java(prefix);
      v3_constructor_kind(prefix.c_str());
    }
    // Bytes start at 1 because a zero would merely cut the C string, which the prefix loop has
    // already covered.
    for (std::size_t at = 0; at < name.size(); ++at)
      for (int byte = 1; byte < 256; ++byte) {
        // A fresh copy each time keeps the damage to one byte; changes do not pile up.
        std::string changed = name;
        // Values from 128 up turn negative where char is signed, so this also feeds the demangler
        // bytes unfit as a direct table index.
        changed[at] = static_cast<char>(byte);
        decode(changed);
        // Passes verbose without params_ansi, a combination the prefix loop does not use.
        decode(changed, verbose);
      }
  }
}

}  // namespace
