// Expressions, one function per precedence level, lowest first.
#include "ParserImpl.h"

namespace vbs::detail {

// Line ends before and after the expression are skipped; any other token left over, as in "1 2",
// raises the end-of-statement error at that token.
ExprPtr Parser::ParseLoneExpression()
{
    SkipNewLines();
    ExprPtr e = ParseExpr();
    SkipNewLines();
    if (!Is(Tok::End))
        Fail(kErrExpectedEndOfStatement);
    return e;
}

// Each binary level below Not is a loop, so its operators group to the left: a Imp b Imp c parses
// as (a Imp b) Imp c.
ExprPtr Parser::ParseImp()
{
    ExprPtr l = ParseEqv();
    while (Is(Tok::KwImp)) {
        // Copied before Next, so the node takes the line and column of the operator rather than of
        // its right operand.
        Token at = Cur();
        Next();
        l = Binary(Op::Imp, std::move(l), ParseEqv(), at);
    }
    return l;
}

ExprPtr Parser::ParseEqv()
{
    ExprPtr l = ParseXor();
    while (Is(Tok::KwEqv)) {
        Token at = Cur();
        Next();
        l = Binary(Op::Eqv, std::move(l), ParseXor(), at);
    }
    return l;
}

ExprPtr Parser::ParseXor()
{
    ExprPtr l = ParseOr();
    while (Is(Tok::KwXor)) {
        Token at = Cur();
        Next();
        l = Binary(Op::Xor, std::move(l), ParseOr(), at);
    }
    return l;
}

ExprPtr Parser::ParseOr()
{
    ExprPtr l = ParseAnd();
    while (Is(Tok::KwOr)) {
        Token at = Cur();
        Next();
        l = Binary(Op::Or, std::move(l), ParseAnd(), at);
    }
    return l;
}

ExprPtr Parser::ParseAnd()
{
    ExprPtr l = ParseNot();
    while (Is(Tok::KwAnd)) {
        Token at = Cur();
        Next();
        l = Binary(Op::And, std::move(l), ParseNot(), at);
    }
    return l;
}

// Not is right-recursive, so Not Not x nests twice, and its operand is a whole comparison: Not a =
// b negates the result of a = b.
ExprPtr Parser::ParseNot()
{
    if (Is(Tok::KwNot)) {
        Token at = Cur();
        Next();
        ExprPtr e = Make(ExprKind::Unary, at);
        e->op = Op::Not;
        e->left = ParseNot();
        return e;
    }
    return ParseCompare();
}

// All seven comparison operators, Is included, share one level and group left; the loop ends at
// the first token that is none of them.
ExprPtr Parser::ParseCompare()
{
    ExprPtr l = ParseConcat();
    for (;;) {
        Op op;
        switch (Cur().kind) {
        case Tok::Eq:
            op = Op::Eq;
            break;
        case Tok::Ne:
            op = Op::Ne;
            break;
        case Tok::Lt:
            op = Op::Lt;
            break;
        case Tok::Le:
            op = Op::Le;
            break;
        case Tok::Gt:
            op = Op::Gt;
            break;
        case Tok::Ge:
            op = Op::Ge;
            break;
        case Tok::KwIs:
            op = Op::Is;
            break;
        default:
            return l;
        }
        Token at = Cur();
        Next();
        // "=<" and "=>" are accepted spellings.
        if (op == Op::Eq && Is(Tok::Lt) && !Cur().spaceBefore) {
            // Merged only when the second sign follows with no space, so "a = < b" stays Eq and
            // then fails on the stray "<".
            op = Op::Le;
            Next();
        } else if (op == Op::Eq && Is(Tok::Gt) && !Cur().spaceBefore) {
            op = Op::Ge;
            Next();
        }
        l = Binary(op, std::move(l), ParseConcat(), at);
    }
}

ExprPtr Parser::ParseConcat()
{
    ExprPtr l = ParseAdditive();
    while (Is(Tok::Amp)) {
        Token at = Cur();
        Next();
        l = Binary(Op::Concat, std::move(l), ParseAdditive(), at);
    }
    return l;
}

ExprPtr Parser::ParseAdditive()
{
    ExprPtr l = ParseMod();
    while (Is(Tok::Plus) || Is(Tok::Minus)) {
        Token at = Cur();
        Op op = Is(Tok::Plus) ? Op::Add : Op::Sub;
        Next();
        l = Binary(op, std::move(l), ParseMod(), at);
    }
    return l;
}

ExprPtr Parser::ParseMod()
{
    ExprPtr l = ParseIntDiv();
    while (Is(Tok::KwMod)) {
        Token at = Cur();
        Next();
        l = Binary(Op::Mod, std::move(l), ParseIntDiv(), at);
    }
    return l;
}

ExprPtr Parser::ParseIntDiv()
{
    ExprPtr l = ParseMul();
    while (Is(Tok::Backslash)) {
        Token at = Cur();
        Next();
        l = Binary(Op::IntDiv, std::move(l), ParseMul(), at);
    }
    return l;
}

ExprPtr Parser::ParseMul()
{
    ExprPtr l = ParseUnary();
    while (Is(Tok::Star) || Is(Tok::Slash)) {
        Token at = Cur();
        Op op = Is(Tok::Star) ? Op::Mul : Op::Div;
        Next();
        l = Binary(op, std::move(l), ParseUnary(), at);
    }
    return l;
}

// Restarting at the Not level lets Not follow * or /; its operand then runs to the end of a
// comparison, so in a * Not b = c the Not covers b = c.
ExprPtr Parser::ParseUnary()
{
    if (Is(Tok::KwNot)) // "a * Not b"
        return ParseNot();
    return ParsePow();
}

// A sign binds tighter than ^: -3 ^ 2 is 9, and 2 ^ -1 is 0.5.
ExprPtr Parser::ParseSigned()
{
    // Signs nest by recursion (--x is Neg of Neg of x), and the innermost operand is a postfix
    // expression, not a power.
    if (Is(Tok::Minus) || Is(Tok::Plus)) {
        Token at = Cur();
        Op op = Is(Tok::Minus) ? Op::Neg : Op::Plus;
        Next();
        ExprPtr e = Make(ExprKind::Unary, at);
        e->op = op;
        e->left = ParseSigned();
        return e;
    }
    return ParsePostfix();
}

// ^ groups left: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2, which is 64; each operand goes through ParseSigned so a
// signed exponent is accepted.
ExprPtr Parser::ParsePow()
{
    ExprPtr l = ParseSigned();
    while (Is(Tok::Caret)) {
        Token at = Cur();
        Next();
        l = Binary(Op::Pow, std::move(l), ParseSigned(), at);
    }
    return l;
}

// Empty slots are kept as null arguments: f() gives no arguments, f(1,,3) gives 1, null, 3, and
// f(1,) gives 1, null.
void Parser::ParseArgList(Expr& call)
{
    // at '('
    Next();
    if (Is(Tok::RParen)) {
        Next();
        return;
    }
    for (;;) {
        if (Is(Tok::Comma)) {
            call.args.push_back(nullptr);
        } else if (Is(Tok::RParen)) {
            call.args.push_back(nullptr);
            break;
        } else {
            call.args.push_back(ParseExpr());
        }
        if (Is(Tok::Comma)) {
            Next();
            continue;
        }
        break;
    }
    Expect(Tok::RParen, kErrExpectedRParen);
}

// Member and call suffixes chain left to right: a.b(1).c builds Member(Call(Member(a, b), [1]),
// c); a call node takes the position of its "(".
ExprPtr Parser::ParsePostfixRest(ExprPtr e)
{
    for (;;) {
        if (Is(Tok::Dot)) {
            Token at = Cur();
            Next();
            ExprPtr m = Make(ExprKind::Member, at);
            m->name = MemberName();
            m->left = std::move(e);
            e = std::move(m);
        } else if (Is(Tok::LParen)) {
            Token at = Cur();
            ExprPtr c = Make(ExprKind::Call, at);
            c->left = std::move(e);
            ParseArgList(*c);
            e = std::move(c);
        } else {
            return e;
        }
    }
}

ExprPtr Parser::ParsePrimary()
{
    // An operand stored by ParseCallOrAssign is returned first, without reading a token, so the
    // current token is still the one after its group.
    if (m_pending)
        return std::move(m_pending);
    const Token& t = Cur();
    ExprPtr e;
    switch (t.kind) {
    case Tok::Number:
    case Tok::Date:
        e = Make(ExprKind::Literal, t);
        e->value = t.value;
        Next();
        return e;
    case Tok::String:
        e = Make(ExprKind::Literal, t);
        e->value = automation::Variant(t.text);
        Next();
        return e;
    case Tok::KwTrue:
    case Tok::KwFalse:
        e = Make(ExprKind::Literal, t);
        e->value = automation::Variant(t.kind == Tok::KwTrue);
        Next();
        return e;
    case Tok::KwEmpty:
        // No value is set, so the literal keeps the value a default-constructed Expr holds.
        e = Make(ExprKind::Literal, t);
        Next();
        return e;
    case Tok::KwNull:
        e = Make(ExprKind::Literal, t);
        e->value = automation::Variant::Null();
        Next();
        return e;
    case Tok::KwNothing:
        e = Make(ExprKind::Nothing, t);
        Next();
        return e;
    case Tok::KwMe:
        e = Make(ExprKind::Me, t);
        Next();
        return e;
    case Tok::KwNew:
        e = Make(ExprKind::New, t);
        Next();
        e->name = Identifier();
        return e;
    case Tok::KwProperty:
        // Property followed by Get, Let or Set cannot be an operand; otherwise it is read as an
        // ordinary name.
        if (!PropertyAsName())
            Fail(kErrExpectedExpression);
        [[fallthrough]];
    case Tok::Ident:
        e = Make(ExprKind::Name, t);
        e->name = t.text;
        Next();
        return e;
    case Tok::Dot:
        // A leading dot names a member of the object of the enclosing With.
        e = Make(ExprKind::WithMember, t);
        Next();
        e->name = MemberName();
        return e;
    case Tok::LParen: {
        e = Make(ExprKind::Paren, t);
        Next();
        e->left = ParseExpr();
        Expect(Tok::RParen, kErrExpectedRParen);
        return e;
    }
    default:
        // Fail throws, so no value is returned past the switch.
        Fail(kErrExpectedExpression);
    }
}

ExprPtr Parser::ParsePostfix()
{
    ExprPtr e = ParsePrimary();
    // Literals, New and Nothing take no member or call suffix; a dot or "(" after them is left for
    // the caller, where it fails.
    if (e->kind == ExprKind::Literal || e->kind == ExprKind::New || e->kind == ExprKind::Nothing)
        return e;
    return ParsePostfixRest(std::move(e));
}

} // namespace vbs::detail
