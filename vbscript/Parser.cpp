/*
 * Tokenizes the text and hands the tokens to one Parser, for a whole script or one expression.
 */
#include "Parser.h"

#include "ParserImpl.h"

namespace vbs {

Program ParseProgram(std::string_view text)
{
    detail::Parser p(Tokenize(text));
    return p.ParseProgram();
}

ExprPtr ParseExpressionText(std::string_view text)
{
    detail::Parser p(Tokenize(text));
    return p.ParseLoneExpression();
}

} // namespace vbs
