#include "Parser.h"

#include "Errors.h"

#include <strings.h>

namespace vbs {

namespace {

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

class Parser
{
public:
    explicit Parser(std::vector<Token> tokens) : m_t(std::move(tokens)) {}

    Program ParseProgram()
    {
        Program p;
        SkipNewLines();
        if (Is(Tok::KwOption)) {
            Next();
            if (!IsIdent("Explicit"))
                Fail(kErrExpectedIdentifier);
            Next();
            p.optionExplicit = true;
            EndOfStatement();
        }
        while (!Is(Tok::End)) {
            if (Is(Tok::NewLine)) {
                Next();
                continue;
            }
            ParseTopLevel(p);
        }
        return p;
    }

    ExprPtr ParseLoneExpression()
    {
        SkipNewLines();
        ExprPtr e = ParseExpr();
        SkipNewLines();
        if (!Is(Tok::End))
            Fail(kErrExpectedEndOfStatement);
        return e;
    }

private:
    std::vector<Token> m_t;
    size_t m_pos = 0;

    const Token& Cur() const { return m_t[m_pos]; }
    const Token& Peek(size_t n = 1) const { return m_t[std::min(m_pos + n, m_t.size() - 1)]; }
    bool Is(Tok k) const { return Cur().kind == k; }
    bool IsIdent(const char* word) const { return Cur().kind == Tok::Ident && SameName(Cur().text, word); }
    void Next()
    {
        if (m_pos + 1 < m_t.size())
            ++m_pos;
    }
    void SkipNewLines()
    {
        while (Is(Tok::NewLine))
            Next();
    }

    [[noreturn]] void Fail(int number) const
    {
        ScriptError e;
        e.number = number;
        e.description = ErrorText(number);
        e.line = Cur().line;
        e.column = Cur().column;
        throw e;
    }
    void Expect(Tok k, int error)
    {
        if (!Is(k))
            Fail(error);
        Next();
    }
    void EndOfStatement()
    {
        if (Is(Tok::End))
            return;
        if (!Is(Tok::NewLine))
            Fail(kErrExpectedEndOfStatement);
        Next();
    }
    bool AtStatementEnd() const { return Is(Tok::NewLine) || Is(Tok::End) || Is(Tok::KwElse); }

    std::string Identifier()
    {
        if (!Is(Tok::Ident))
            Fail(kErrExpectedIdentifier);
        std::string name = Cur().text;
        Next();
        return name;
    }
    // After a dot any word is a member name, reserved words included (Err.Raise, obj.End).
    std::string MemberName()
    {
        if (Is(Tok::Ident) || (Cur().kind >= Tok::KwAnd && !Cur().text.empty())) {
            std::string name = Cur().text;
            Next();
            return name;
        }
        Fail(kErrExpectedIdentifier);
    }

    ExprPtr Make(ExprKind kind, const Expr& at)
    {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->line = at.line;
        e->column = at.column;
        return e;
    }
    ExprPtr Make(ExprKind kind, const Token& at)
    {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->line = at.line;
        e->column = at.column;
        return e;
    }

    // ---- expressions, lowest precedence first ----
    ExprPtr ParseExpr() { return ParseImp(); }

    ExprPtr Binary(Op op, ExprPtr l, ExprPtr r, const Token& at)
    {
        ExprPtr e = Make(ExprKind::Binary, at);
        e->op = op;
        e->left = std::move(l);
        e->right = std::move(r);
        return e;
    }

    ExprPtr ParseImp()
    {
        ExprPtr l = ParseEqv();
        while (Is(Tok::KwImp)) {
            Token at = Cur();
            Next();
            l = Binary(Op::Imp, std::move(l), ParseEqv(), at);
        }
        return l;
    }
    ExprPtr ParseEqv()
    {
        ExprPtr l = ParseXor();
        while (Is(Tok::KwEqv)) {
            Token at = Cur();
            Next();
            l = Binary(Op::Eqv, std::move(l), ParseXor(), at);
        }
        return l;
    }
    ExprPtr ParseXor()
    {
        ExprPtr l = ParseOr();
        while (Is(Tok::KwXor)) {
            Token at = Cur();
            Next();
            l = Binary(Op::Xor, std::move(l), ParseOr(), at);
        }
        return l;
    }
    ExprPtr ParseOr()
    {
        ExprPtr l = ParseAnd();
        while (Is(Tok::KwOr)) {
            Token at = Cur();
            Next();
            l = Binary(Op::Or, std::move(l), ParseAnd(), at);
        }
        return l;
    }
    ExprPtr ParseAnd()
    {
        ExprPtr l = ParseNot();
        while (Is(Tok::KwAnd)) {
            Token at = Cur();
            Next();
            l = Binary(Op::And, std::move(l), ParseNot(), at);
        }
        return l;
    }
    ExprPtr ParseNot()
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
    ExprPtr ParseCompare()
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
                op = Op::Le;
                Next();
            } else if (op == Op::Eq && Is(Tok::Gt) && !Cur().spaceBefore) {
                op = Op::Ge;
                Next();
            }
            l = Binary(op, std::move(l), ParseConcat(), at);
        }
    }
    ExprPtr ParseConcat()
    {
        ExprPtr l = ParseAdditive();
        while (Is(Tok::Amp)) {
            Token at = Cur();
            Next();
            l = Binary(Op::Concat, std::move(l), ParseAdditive(), at);
        }
        return l;
    }
    ExprPtr ParseAdditive()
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
    ExprPtr ParseMod()
    {
        ExprPtr l = ParseIntDiv();
        while (Is(Tok::KwMod)) {
            Token at = Cur();
            Next();
            l = Binary(Op::Mod, std::move(l), ParseIntDiv(), at);
        }
        return l;
    }
    ExprPtr ParseIntDiv()
    {
        ExprPtr l = ParseMul();
        while (Is(Tok::Backslash)) {
            Token at = Cur();
            Next();
            l = Binary(Op::IntDiv, std::move(l), ParseMul(), at);
        }
        return l;
    }
    ExprPtr ParseMul()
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
    ExprPtr ParseUnary()
    {
        if (Is(Tok::Minus) || Is(Tok::Plus)) {
            Token at = Cur();
            Op op = Is(Tok::Minus) ? Op::Neg : Op::Plus;
            Next();
            ExprPtr e = Make(ExprKind::Unary, at);
            e->op = op;
            e->left = ParseUnary();
            return e;
        }
        if (Is(Tok::KwNot)) // "a * Not b"
            return ParseNot();
        return ParsePow();
    }
    ExprPtr ParsePow()
    {
        ExprPtr l = ParsePostfix();
        while (Is(Tok::Caret)) {
            Token at = Cur();
            Next();
            // The exponent may carry its own sign: 2 ^ -1.
            ExprPtr r;
            if (Is(Tok::Minus) || Is(Tok::Plus)) {
                Token s = Cur();
                Op op = Is(Tok::Minus) ? Op::Neg : Op::Plus;
                Next();
                r = Make(ExprKind::Unary, s);
                r->op = op;
                r->left = ParsePostfix();
            } else {
                r = ParsePostfix();
            }
            l = Binary(Op::Pow, std::move(l), std::move(r), at);
        }
        return l;
    }

    void ParseArgList(Expr& call)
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

    ExprPtr ParsePostfixRest(ExprPtr e)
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

    ExprPtr ParsePrimary()
    {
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
        case Tok::Ident:
            e = Make(ExprKind::Name, t);
            e->name = t.text;
            Next();
            return e;
        case Tok::Dot:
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
            Fail(kErrExpectedExpression);
        }
    }

    ExprPtr ParsePostfix()
    {
        ExprPtr e = ParsePrimary();
        if (e->kind == ExprKind::Literal || e->kind == ExprKind::New || e->kind == ExprKind::Nothing)
            return e;
        return ParsePostfixRest(std::move(e));
    }

    // The operand already read when a statement's first argument began with parentheses:
    // ParsePrimary hands it out before reading further tokens.
    ExprPtr m_pending;

    // ---- statements ----
    void ParseTopLevel(Program& p)
    {
        bool isPublic = true;
        bool hadScope = false;
        if (Is(Tok::KwPublic) || Is(Tok::KwPrivate)) {
            isPublic = Is(Tok::KwPublic);
            hadScope = true;
            Next();
        }
        if (Is(Tok::KwSub) || Is(Tok::KwFunction)) {
            p.procs.push_back(ParseProc(isPublic, false, false));
            return;
        }
        if (Is(Tok::KwProperty))
            Fail(kErrMustBeInClass);
        if (Is(Tok::KwClass)) {
            if (hadScope)
                Fail(kErrSyntax);
            p.classes.push_back(ParseClass());
            return;
        }
        if (hadScope) {
            if (Is(Tok::KwConst)) {
                p.statements.push_back(ParseConst());
                return;
            }
            auto s = ParseDimList(Cur());
            s->isPublic = isPublic;
            p.statements.push_back(std::move(s));
            EndOfStatement();
            return;
        }
        ParseStatementLine(p.statements, ProcContext{false, false, false});
    }

    struct ProcContext
    {
        bool inProc;
        bool inClass;
        bool inLoop; // unused: Exit is checked by the compiler
    };

    std::unique_ptr<Stmt> NewStmt(StmtKind kind, const Token& at)
    {
        auto s = std::make_unique<Stmt>();
        s->kind = kind;
        s->line = at.line;
        s->column = at.column;
        return s;
    }

    std::unique_ptr<Stmt> ParseDimList(const Token& at)
    {
        auto s = NewStmt(StmtKind::Dim, at);
        for (;;) {
            VarDecl d;
            d.line = Cur().line;
            d.name = Identifier();
            if (Is(Tok::LParen)) {
                d.isArray = true;
                Next();
                if (!Is(Tok::RParen)) {
                    for (;;) {
                        d.dims.push_back(ParseExpr());
                        if (!Is(Tok::Comma))
                            break;
                        Next();
                    }
                }
                Expect(Tok::RParen, kErrExpectedRParen);
            }
            s->decls.push_back(std::move(d));
            if (!Is(Tok::Comma))
                break;
            Next();
        }
        return s;
    }

    std::unique_ptr<Stmt> ParseConst()
    {
        Token at = Cur();
        Next(); // Const
        auto s = NewStmt(StmtKind::Const, at);
        for (;;) {
            VarDecl d;
            d.line = Cur().line;
            d.name = Identifier();
            Expect(Tok::Eq, kErrExpectedEquals);
            d.dims.push_back(ParseExpr());
            s->decls.push_back(std::move(d));
            if (!Is(Tok::Comma))
                break;
            Next();
        }
        EndOfStatement();
        return s;
    }

    std::unique_ptr<ProcDecl> ParseProc(bool isPublic, bool isDefault, bool inClass)
    {
        auto proc = std::make_unique<ProcDecl>();
        proc->isPublic = isPublic;
        proc->isDefault = isDefault;
        proc->line = Cur().line;
        Tok endKind;
        if (Is(Tok::KwSub)) {
            proc->kind = ProcKind::Sub;
            endKind = Tok::KwSub;
        } else if (Is(Tok::KwFunction)) {
            proc->kind = ProcKind::Function;
            endKind = Tok::KwFunction;
        } else {
            Next(); // Property
            endKind = Tok::KwProperty;
            if (IsIdent("Get"))
                proc->kind = ProcKind::PropertyGet;
            else if (Is(Tok::KwLet))
                proc->kind = ProcKind::PropertyLet;
            else if (Is(Tok::KwSet))
                proc->kind = ProcKind::PropertySet;
            else
                Fail(kErrExpectedLetSetGet);
        }
        Next();
        proc->name = Identifier();
        if (Is(Tok::LParen)) {
            Next();
            if (!Is(Tok::RParen)) {
                for (;;) {
                    ParamDecl p;
                    if (Is(Tok::KwByVal)) {
                        p.byRef = false;
                        Next();
                    } else if (Is(Tok::KwByRef)) {
                        Next();
                    }
                    p.name = Identifier();
                    if (Is(Tok::LParen)) {
                        Next();
                        Expect(Tok::RParen, kErrExpectedRParen);
                    }
                    proc->params.push_back(std::move(p));
                    if (!Is(Tok::Comma))
                        break;
                    Next();
                }
            }
            Expect(Tok::RParen, kErrExpectedRParen);
        }
        if ((proc->kind == ProcKind::PropertyLet || proc->kind == ProcKind::PropertySet) && proc->params.empty())
            Fail(kErrPropertyNeedsArg);
        EndOfStatement();
        proc->body = ParseBlock(ProcContext{true, inClass, false});
        Expect(Tok::KwEnd, kErrExpectedEnd);
        if (!Is(endKind))
            Fail(endKind == Tok::KwSub ? kErrExpectedSub
                                       : endKind == Tok::KwFunction ? kErrExpectedFunction : kErrExpectedProperty);
        Next();
        EndOfStatement();
        return proc;
    }

    std::unique_ptr<ClassDecl> ParseClass()
    {
        auto cls = std::make_unique<ClassDecl>();
        cls->line = Cur().line;
        Next(); // Class
        cls->name = Identifier();
        EndOfStatement();
        for (;;) {
            SkipNewLines();
            if (Is(Tok::KwEnd)) {
                Next();
                if (!Is(Tok::KwClass))
                    Fail(kErrExpectedClass);
                Next();
                EndOfStatement();
                return cls;
            }
            bool isPublic = true;
            bool isDefault = false;
            bool scoped = false;
            if (Is(Tok::KwPublic) || Is(Tok::KwPrivate)) {
                isPublic = Is(Tok::KwPublic);
                scoped = true;
                Next();
                if (IsIdent("Default")) {
                    if (!isPublic)
                        Fail(kErrDefaultPlacement);
                    isDefault = true;
                    Next();
                }
            }
            if (Is(Tok::KwSub) || Is(Tok::KwFunction) || Is(Tok::KwProperty)) {
                cls->procs.push_back(ParseProc(isPublic, isDefault, true));
                continue;
            }
            if (isDefault)
                Fail(kErrSyntax);
            if (Is(Tok::KwConst)) {
                Fail(kErrSyntax);
            }
            if (Is(Tok::KwDim)) {
                if (scoped)
                    Fail(kErrSyntax);
                Next();
            } else if (!scoped) {
                Fail(kErrExpectedStatement);
            }
            auto s = ParseDimList(Cur());
            for (auto& d : s->decls) {
                FieldDecl f;
                f.name = d.name;
                f.isPublic = isPublic;
                f.isArray = d.isArray;
                f.dims = std::move(d.dims);
                cls->fields.push_back(std::move(f));
            }
            EndOfStatement();
        }
    }

    // Statements up to a word that ends the block (End, Next, Loop, Wend, Else, ElseIf, Case).
    StmtList ParseBlock(ProcContext ctx)
    {
        StmtList list;
        for (;;) {
            if (Is(Tok::NewLine)) {
                Next();
                continue;
            }
            switch (Cur().kind) {
            case Tok::End:
            case Tok::KwEnd:
            case Tok::KwNext:
            case Tok::KwLoop:
            case Tok::KwWend:
            case Tok::KwElse:
            case Tok::KwElseIf:
            case Tok::KwCase:
                return list;
            default:
                break;
            }
            ParseStatementLine(list, ctx);
        }
    }

    void ParseStatementLine(StmtList& list, ProcContext ctx)
    {
        list.push_back(ParseStatement(ctx));
        if (!Is(Tok::KwElse) || true)
            EndOfStatement();
    }

    std::unique_ptr<Stmt> ParseStatement(ProcContext ctx)
    {
        const Token at = Cur();
        switch (at.kind) {
        case Tok::KwDim: {
            Next();
            return ParseDimList(at);
        }
        case Tok::KwPublic:
        case Tok::KwPrivate:
            if (ctx.inProc)
                Fail(kErrExpectedStatement);
            Next();
            if (Is(Tok::KwConst))
                return ParseConstInline(at);
            return ParseDimList(at);
        case Tok::KwConst:
            return ParseConstInline(at);
        case Tok::KwReDim: {
            Next();
            auto s = NewStmt(StmtKind::ReDim, at);
            if (IsIdent("Preserve")) {
                s->preserve = true;
                Next();
            }
            for (;;) {
                VarDecl d;
                d.line = Cur().line;
                d.name = Identifier();
                Expect(Tok::LParen, kErrExpectedLParen);
                for (;;) {
                    d.dims.push_back(ParseExpr());
                    if (!Is(Tok::Comma))
                        break;
                    Next();
                }
                Expect(Tok::RParen, kErrExpectedRParen);
                d.isArray = true;
                s->decls.push_back(std::move(d));
                if (!Is(Tok::Comma))
                    break;
                Next();
            }
            return s;
        }
        case Tok::KwErase: {
            Next();
            auto s = NewStmt(StmtKind::Erase, at);
            VarDecl d;
            d.name = Identifier();
            s->decls.push_back(std::move(d));
            return s;
        }
        case Tok::KwSet: {
            Next();
            auto s = NewStmt(StmtKind::Set, at);
            s->target = ParseAssignTarget();
            Expect(Tok::Eq, kErrExpectedEquals);
            s->value = ParseExpr();
            return s;
        }
        case Tok::KwLet: {
            Next();
            auto s = NewStmt(StmtKind::Assign, at);
            s->target = ParseAssignTarget();
            Expect(Tok::Eq, kErrExpectedEquals);
            s->value = ParseExpr();
            return s;
        }
        case Tok::KwCall: {
            Next();
            auto s = NewStmt(StmtKind::Call, at);
            s->explicitCall = true;
            ExprPtr e = ParsePrimary();
            if (e->kind != ExprKind::Name && e->kind != ExprKind::WithMember && e->kind != ExprKind::Me)
                Fail(kErrExpectedIdentifier);
            s->target = ParsePostfixRest(std::move(e));
            return s;
        }
        case Tok::KwIf:
            return ParseIf(ctx);
        case Tok::KwSelect:
            return ParseSelect(ctx);
        case Tok::KwFor:
            return ParseFor(ctx);
        case Tok::KwDo:
            return ParseDo(ctx);
        case Tok::KwWhile: {
            Next();
            auto s = NewStmt(StmtKind::Do, at);
            s->loopTest = LoopTest::PreWhile;
            s->value = ParseExpr();
            EndOfStatement();
            s->body = ParseBlock(ctx);
            Expect(Tok::KwWend, kErrExpectedWend);
            s->name = "while"; // While/Wend cannot be left with Exit Do
            return s;
        }
        case Tok::KwWith: {
            Next();
            auto s = NewStmt(StmtKind::With, at);
            s->target = ParseExpr();
            EndOfStatement();
            s->body = ParseBlock(ctx);
            Expect(Tok::KwEnd, kErrExpectedEnd);
            if (!Is(Tok::KwWith))
                Fail(kErrExpectedWith);
            Next();
            return s;
        }
        case Tok::KwExit: {
            Next();
            auto s = NewStmt(StmtKind::Exit, at);
            switch (Cur().kind) {
            case Tok::KwDo:
                s->exitKind = ExitKind::Do;
                break;
            case Tok::KwFor:
                s->exitKind = ExitKind::For;
                break;
            case Tok::KwSub:
                s->exitKind = ExitKind::Sub;
                break;
            case Tok::KwFunction:
                s->exitKind = ExitKind::Function;
                break;
            case Tok::KwProperty:
                s->exitKind = ExitKind::Property;
                break;
            default:
                Fail(kErrInvalidExit);
            }
            Next();
            return s;
        }
        case Tok::KwOn: {
            Next();
            if (!IsIdent("Error"))
                Fail(kErrSyntax);
            Next();
            if (Is(Tok::KwResume)) {
                Next();
                if (!Is(Tok::KwNext))
                    Fail(kErrSyntax);
                Next();
                return NewStmt(StmtKind::OnErrorResumeNext, at);
            }
            if (Is(Tok::KwGoTo)) {
                Next();
                if (!Is(Tok::Number) || Cur().value.vt != automation::VT_I2 || Cur().value.iVal != 0)
                    Fail(kErrSyntax);
                Next();
                return NewStmt(StmtKind::OnErrorGoto0, at);
            }
            Fail(kErrSyntax);
        }
        case Tok::KwStop:
            Next();
            return NewStmt(StmtKind::Nop, at);
        case Tok::KwSub:
        case Tok::KwFunction:
        case Tok::KwClass:
        case Tok::KwProperty:
        case Tok::KwOption:
            Fail(kErrSyntax);
        case Tok::KwNext:
            Fail(kErrUnexpectedNext);
        case Tok::KwLoop:
            Fail(kErrLoopWithoutDo);
        case Tok::Ident:
        case Tok::Dot:
        case Tok::KwMe:
            return ParseCallOrAssign();
        default:
            Fail(kErrExpectedStatement);
        }
    }

    std::unique_ptr<Stmt> ParseConstInline(const Token& at)
    {
        if (!Is(Tok::KwConst))
            Fail(kErrSyntax);
        Next();
        auto s = NewStmt(StmtKind::Const, at);
        for (;;) {
            VarDecl d;
            d.line = Cur().line;
            d.name = Identifier();
            Expect(Tok::Eq, kErrExpectedEquals);
            d.dims.push_back(ParseExpr());
            s->decls.push_back(std::move(d));
            if (!Is(Tok::Comma))
                break;
            Next();
        }
        return s;
    }

    ExprPtr ParseAssignTarget()
    {
        ExprPtr e = ParsePrimary();
        if (e->kind != ExprKind::Name && e->kind != ExprKind::WithMember && e->kind != ExprKind::Me)
            Fail(kErrExpectedIdentifier);
        return ParsePostfixRest(std::move(e));
    }

    std::unique_ptr<Stmt> ParseCallOrAssign()
    {
        const Token at = Cur();
        ExprPtr e = ParsePrimary();
        e = ParsePostfixRest(std::move(e));
        if (Is(Tok::Eq)) {
            Next();
            auto s = NewStmt(StmtKind::Assign, at);
            s->target = std::move(e);
            s->value = ParseExpr();
            return s;
        }
        auto s = NewStmt(StmtKind::Call, at);
        if (AtStatementEnd()) {
            // "foo(1, 2)" as a statement: parentheses around several arguments are an error;
            // around one they make a parenthesised (by value) argument.
            if (e->kind == ExprKind::Call) {
                if (e->args.size() > 1)
                    Fail(kErrParensOnSubCall);
                if (e->args.size() == 1 && e->args[0]) {
                    ExprPtr paren = Make(ExprKind::Paren, *e);
                    paren->left = std::move(e->args[0]);
                    e->args[0] = std::move(paren);
                }
            }
            s->target = std::move(e);
            return s;
        }
        // Arguments follow without parentheses. When the target ended in a one-argument group,
        // that group is the start of the first argument: "foo (1) + 2, 3".
        auto call = Make(ExprKind::Call, at);
        call->column = -1; // marks a call written without parentheses
        if (e->kind == ExprKind::Call && e->args.size() == 1 && e->args[0] && !Is(Tok::Comma) &&
            !(Is(Tok::String) || Is(Tok::Number) || Is(Tok::Ident))) {
            ExprPtr paren = Make(ExprKind::Paren, *e);
            paren->left = std::move(e->args[0]);
            ExprPtr head = std::move(e->left);
            m_pending = std::move(paren);
            call->args.push_back(ParseExpr());
            call->left = std::move(head);
        } else if (e->kind == ExprKind::Call && e->args.size() == 1 && e->args[0] && Is(Tok::Comma)) {
            ExprPtr paren = Make(ExprKind::Paren, *e);
            paren->left = std::move(e->args[0]);
            call->args.push_back(std::move(paren));
            call->left = std::move(e->left);
        } else {
            call->left = std::move(e);
            call->args.push_back(Is(Tok::Comma) ? nullptr : ParseExpr());
        }
        while (Is(Tok::Comma)) {
            Next();
            if (Is(Tok::Comma) || AtStatementEnd())
                call->args.push_back(nullptr);
            else
                call->args.push_back(ParseExpr());
        }
        s->target = std::move(call);
        return s;
    }

    StmtList ParseInlineStatements(ProcContext ctx, bool stopAtElse)
    {
        StmtList list;
        for (;;) {
            list.push_back(ParseStatement(ctx));
            if (Is(Tok::NewLine) && Cur().text == ":") {
                Next();
                if (Is(Tok::NewLine) || Is(Tok::End) || (stopAtElse && Is(Tok::KwElse)))
                    break;
                continue;
            }
            break;
        }
        return list;
    }

    std::unique_ptr<Stmt> ParseIf(ProcContext ctx)
    {
        const Token at = Cur();
        Next(); // If / ElseIf
        auto s = NewStmt(StmtKind::If, at);
        s->value = ParseExpr();
        Expect(Tok::KwThen, kErrExpectedThen);
        // A colon right after Then ends the line as a line end does: the block form follows
        // (translated pages produce "If c Then : ... : End If").
        if (!Is(Tok::NewLine)) {
            // Single-line form: If c Then a : b Else d : e
            s->body = ParseInlineStatements(ctx, true);
            if (Is(Tok::KwElse)) {
                Next();
                s->elseBody = ParseInlineStatements(ctx, false);
            }
            if (Is(Tok::KwEnd) && Peek().kind == Tok::KwIf) {
                Next();
                Next();
            }
            return s;
        }
        EndOfStatement();
        s->body = ParseBlock(ctx);
        if (Is(Tok::KwElseIf)) {
            s->elseBody.push_back(ParseIf(ctx));
            return s; // the nested If consumed "End If"
        }
        if (Is(Tok::KwElse)) {
            Next();
            s->elseBody = ParseBlock(ctx);
        }
        Expect(Tok::KwEnd, kErrExpectedEnd);
        if (!Is(Tok::KwIf))
            Fail(kErrExpectedIf);
        Next();
        return s;
    }

    std::unique_ptr<Stmt> ParseSelect(ProcContext ctx)
    {
        const Token at = Cur();
        Next();
        if (!Is(Tok::KwCase))
            Fail(kErrExpectedCase);
        Next();
        auto s = NewStmt(StmtKind::Select, at);
        s->target = ParseExpr();
        EndOfStatement();
        SkipNewLines();
        while (Is(Tok::KwCase)) {
            CaseClause c;
            c.line = Cur().line;
            Next();
            if (Is(Tok::KwElse)) {
                Next();
            } else {
                for (;;) {
                    c.values.push_back(ParseExpr());
                    if (!Is(Tok::Comma))
                        break;
                    Next();
                }
            }
            if (Is(Tok::NewLine))
                Next();
            c.body = ParseBlock(ctx);
            bool isElse = c.values.empty();
            s->cases.push_back(std::move(c));
            if (isElse)
                break;
        }
        Expect(Tok::KwEnd, kErrExpectedEnd);
        if (!Is(Tok::KwSelect))
            Fail(kErrExpectedSelect);
        Next();
        return s;
    }

    std::unique_ptr<Stmt> ParseFor(ProcContext ctx)
    {
        const Token at = Cur();
        Next();
        if (Is(Tok::KwEach)) {
            Next();
            auto s = NewStmt(StmtKind::ForEach, at);
            s->name = Identifier();
            if (!Is(Tok::KwIn))
                Fail(kErrExpectedIn);
            Next();
            s->value = ParseExpr();
            EndOfStatement();
            s->body = ParseBlock(ctx);
            ExpectNext();
            return s;
        }
        auto s = NewStmt(StmtKind::For, at);
        s->name = Identifier();
        Expect(Tok::Eq, kErrExpectedEquals);
        s->value = ParseExpr();
        Expect(Tok::KwTo, kErrExpectedTo);
        s->limit = ParseExpr();
        if (IsIdent("Step")) {
            Next();
            s->step = ParseExpr();
        }
        EndOfStatement();
        s->body = ParseBlock(ctx);
        ExpectNext();
        return s;
    }

    void ExpectNext()
    {
        Expect(Tok::KwNext, kErrExpectedNext);
        if (Is(Tok::Ident))
            Next();
    }

    std::unique_ptr<Stmt> ParseDo(ProcContext ctx)
    {
        const Token at = Cur();
        Next();
        auto s = NewStmt(StmtKind::Do, at);
        if (Is(Tok::KwWhile) || Is(Tok::KwUntil)) {
            s->loopTest = Is(Tok::KwWhile) ? LoopTest::PreWhile : LoopTest::PreUntil;
            Next();
            s->value = ParseExpr();
        }
        EndOfStatement();
        s->body = ParseBlock(ctx);
        Expect(Tok::KwLoop, kErrExpectedLoop);
        if (Is(Tok::KwWhile) || Is(Tok::KwUntil)) {
            if (s->loopTest != LoopTest::None)
                Fail(kErrExpectedEndOfStatement);
            s->loopTest = Is(Tok::KwWhile) ? LoopTest::PostWhile : LoopTest::PostUntil;
            Next();
            s->limit = ParseExpr(); // the post-test condition
        }
        return s;
    }
};

} // namespace

Program ParseProgram(std::string_view text)
{
    Parser p(Tokenize(text));
    return p.ParseProgram();
}

ExprPtr ParseExpressionText(std::string_view text)
{
    Parser p(Tokenize(text));
    return p.ParseLoneExpression();
}

} // namespace vbs
