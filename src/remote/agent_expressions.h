// Translating parsed expressions into agent bytecode.  In trace mode the
// program records all the target memory the expression reads, so
// that a tracepoint's collect action can later be replayed from what the
// agent saved; in value mode it only leaves the value on the agent stack.
#pragma once

#include "remote/bytecode.h"

struct parsed_expression;
struct symbol;

// Trace mode: the program for EXPRESSION at SCOPE, its result recorded and
// popped, then end.  The caller owns the buffer; an error frees it.
bytecode_buffer *compile_trace_collection(core_addr scope, const parsed_expression *expression);
// Trace mode for the variable SYM alone, as the expression naming it
// would compile.
bytecode_buffer *compile_symbol_collection(core_addr scope, symbol *sym);
// Value mode: the code that leaves EXPRESSION's value (or its address, or
// nothing when it is in a register) as *VALUE says; no pop and no end.
bytecode_buffer *compile_expression_to_bytecode(const parsed_expression *expression,
                                               agent_value *value);
// Translates the subexpression at *POS and moves *POS past it.
void gen_expr(const parsed_expression *expression, int *pos, bytecode_buffer *ax,
              agent_value *value);
