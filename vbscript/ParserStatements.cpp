// Statements, procedures and classes.
#include "ParserImpl.h"

namespace vbs::detail {

// m_program is set first so that procedures met inside script-level blocks land in this Program;
// Option Explicit is read only as the first statement after leading blank lines, and a later
// Option fails in ParseStatement.
Program Parser::ParseProgram()
{
    Program p;
    m_program = &p;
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

// An optional Public or Private is read first and decides what may follow: a procedure, a Const,
// or a list of variables; Class after a scope word is a syntax error.
void Parser::ParseTopLevel(Program& p)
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
    // A Property procedure outside a class is reported here, before the Class test.
    if (Is(Tok::KwProperty) && !PropertyAsName())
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
        // The token after the scope word supplies the position; no Dim keyword is skipped, so
        // "Public Dim x" fails in Identifier.
        auto s = ParseDimList(Cur());
        s->isPublic = isPublic;
        p.statements.push_back(std::move(s));
        EndOfStatement();
        return;
    }
    ParseStatementLine(p.statements, ProcContext{.inProc = false, .inClass = false, .inLoop = false});
}

// The caller has already passed Dim or the scope word; names are separated by commas, "x()" marks
// an array with no bounds, and the line end is left to the caller.
std::unique_ptr<Stmt> Parser::ParseDimList(const Token& at)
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

// Each constant's value is stored as the only entry of dims; unlike ParseConstInline this consumes
// the line end itself.
std::unique_ptr<Stmt> Parser::ParseConst()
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

// Entered at Sub, Function or Property; endKind remembers which word must follow the closing End,
// so "Sub s() End Function" fails with the Sub error.
std::unique_ptr<ProcDecl> Parser::ParseProc(bool isPublic, bool isDefault, bool inClass, bool endStatement)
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
        // Get is an ordinary identifier to the lexer, while Let and Set are keywords.
        if (IsIdent("Get"))
            proc->kind = ProcKind::PropertyGet;
        else if (Is(Tok::KwLet))
            proc->kind = ProcKind::PropertyLet;
        else if (Is(Tok::KwSet))
            proc->kind = ProcKind::PropertySet;
        else
            Fail(kErrExpectedLetSetGet);
    }
    // Skips Sub or Function, or the Get, Let or Set after Property.
    Next();
    proc->name = Identifier();
    if (Is(Tok::LParen)) {
        Next();
        if (!Is(Tok::RParen)) {
            for (;;) {
                ParamDecl p;
                if (Is(Tok::KwByVal)) {
                    // Only ByVal changes the parameter; ByRef and no word both keep the default of
                    // ParamDecl.
                    p.byRef = false;
                    Next();
                } else if (Is(Tok::KwByRef)) {
                    Next();
                }
                p.name = Identifier();
                if (Is(Tok::LParen)) {
                    // "a()" marks an array parameter; only empty parentheses are accepted and
                    // nothing about them is recorded.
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
    // Property Let and Set need at least one parameter to receive the assigned value.
    if ((proc->kind == ProcKind::PropertyLet || proc->kind == ProcKind::PropertySet) && proc->params.empty())
        Fail(kErrPropertyNeedsArg);
    // The body may start on the header's line: Sub s() x = 1 End Sub.
    if (Is(Tok::NewLine) || Is(Tok::End))
        EndOfStatement();
    proc->body = ParseBlock(ProcContext{.inProc = true, .inClass = inClass, .inLoop = false});
    Expect(Tok::KwEnd, kErrExpectedEnd);
    if (!Is(endKind))
        Fail(endKind == Tok::KwSub        ? kErrExpectedSub
             : endKind == Tok::KwFunction ? kErrExpectedFunction
                                          : kErrExpectedProperty);
    Next();
    // False for procedures read inside a block, whose line end is then handled by
    // ParseStatementLine.
    if (endStatement)
        EndOfStatement();
    return proc;
}

// Members are read until End Class: procedures, with an optional Default that is allowed only
// after Public, and fields declared with Dim alone or with a scope word alone.
std::unique_ptr<ClassDecl> Parser::ParseClass()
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
        // Default applies only to procedures, so Public Default before a field is a syntax error.
        if (isDefault)
            Fail(kErrSyntax);
        if (Is(Tok::KwConst)) {
            Fail(kErrSyntax);
        }
        if (Is(Tok::KwDim)) {
            // "Public Dim x" and "Private Dim x" are rejected; a field uses one keyword or the
            // other.
            if (scoped)
                Fail(kErrSyntax);
            Next();
        } else if (!scoped) {
            Fail(kErrExpectedStatement);
        }
        // Each declared variable becomes a field, moving its bounds across; the Dim statement
        // itself is discarded.
        auto s = ParseDimList(Cur());
        for (auto& d : s->decls) {
            FieldDecl f;
            f.name = d.name;
            f.isPublic = isPublic;
            f.isArray = d.isArray;
            f.dims = std::move(d.dims);
            cls->fields.push_back(std::move(f));
        }
        // A field may share the line with the End of the class, as in Dim x End Class.
        if (!AtBlockEnd())
            EndOfStatement();
    }
}

// Blank lines are skipped; at any block-ending word, or at the end of the text, the list is
// returned without consuming it, so the caller checks that it is the word it needs and otherwise
// reports the error for the missing one.
StmtList Parser::ParseBlock(ProcContext ctx)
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

void Parser::ParseStatementLine(StmtList& list, ProcContext ctx)
{
    list.push_back(ParseStatement(ctx));
    // Statements on the same line as the End of their procedure or class need no line end first.
    if (!AtBlockEnd())
        EndOfStatement();
}

// Dispatches on the first token; no branch consumes the line end, which is left to
// ParseStatementLine or ParseInlineStatements.
std::unique_ptr<Stmt> Parser::ParseStatement(ProcContext ctx)
{
    const Token at = Cur();
    switch (at.kind) {
    case Tok::KwDim: {
        Next();
        return ParseDimList(at);
    }
    case Tok::KwPublic:
    case Tok::KwPrivate:
        // Scope words are refused inside a procedure; at script or class level they begin a Const
        // or variable list.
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
        // Preserve is an identifier, not a keyword, and is only recognized directly after ReDim.
        if (IsIdent("Preserve")) {
            s->preserve = true;
            Next();
        }
        // Unlike Dim, every ReDim name needs parentheses with at least one bound: ReDim a(3), b(2,
        // 2).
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
        // Only one name follows Erase.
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
        // The callee must begin with a name, a leading dot, Me or a parenthesised expression; the
        // suffixes after it come from ParsePostfixRest.
        ExprPtr e = ParsePrimary();
        // Call (New K).M() and Call (f)(x) name the callee in parentheses.
        if (e->kind != ExprKind::Name && e->kind != ExprKind::WithMember && e->kind != ExprKind::Me &&
            e->kind != ExprKind::Paren)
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
        // While/Wend is stored as a Do loop with a test before the body.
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
        // The word after Exit is recorded as it is; whether that construct encloses the statement
        // is not checked here.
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
            // Only a number literal the lexer stored as a VT_I2 integer with value 0 is accepted
            // after GoTo.
            if (!Is(Tok::Number) || Cur().value.vt != automation::VT_I2 || Cur().value.iVal != 0)
                Fail(kErrSyntax);
            Next();
            return NewStmt(StmtKind::OnErrorGoto0, at);
        }
        Fail(kErrSyntax);
    }
    case Tok::KwStop:
        Next();
        // Stop parses to a statement that does nothing.
        return NewStmt(StmtKind::Nop, at);
    case Tok::KwSub:
    case Tok::KwFunction:
        // A procedure written inside a block of script-level code is declared all the same.
        if (!ctx.inProc && !ctx.inClass && m_program) {
            // endStatement is false because ParseStatementLine consumes the line end; the Nop
            // keeps the place of the declaration in the block.
            m_program->procs.push_back(ParseProc(true, false, false, false));
            return NewStmt(StmtKind::Nop, at);
        }
        Fail(kErrSyntax);
    case Tok::KwProperty:
        if (PropertyAsName())
            return ParseCallOrAssign();
        Fail(kErrSyntax);
    case Tok::KwClass:
    case Tok::KwOption:
        Fail(kErrSyntax);
    case Tok::KwNext:
        // Reached only where no loop is waiting for Next, such as at script level or in a
        // single-line If; ParseBlock stops before Next otherwise.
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

// Shares the syntax of ParseConst but leaves the line end to the caller; at is the Const token or
// the scope word before it.
std::unique_ptr<Stmt> Parser::ParseConstInline(const Token& at)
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

// The target must begin with a name, a leading dot or Me, then may take members and index groups:
// Set a.b(1) = x.
ExprPtr Parser::ParseAssignTarget()
{
    ExprPtr e = ParsePrimary();
    if (e->kind != ExprKind::Name && e->kind != ExprKind::WithMember && e->kind != ExprKind::Me)
        Fail(kErrExpectedIdentifier);
    return ParsePostfixRest(std::move(e));
}

// The whole postfix chain is read first; a following "=" makes it an assignment, so a(1) = 2
// assigns through a call-shaped target, and anything else makes a call statement.
std::unique_ptr<Stmt> Parser::ParseCallOrAssign()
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
            // "foo(1, 2)" fails; "foo()" keeps no arguments, and "foo(1)" makes its single
            // argument a Paren node.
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
    // A one-argument group followed by something other than a comma, string, number or name
    // becomes the start of the first argument: "foo (1) * 2, 3" calls foo with (1) * 2 and 3, the
    // group handed to ParsePrimary through m_pending.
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
        // A comma before another comma or before the end of the statement leaves a null slot: "foo
        // 1, , 3" gives 1, null, 3, and "foo 1," gives 1, null.
        if (Is(Tok::Comma) || AtStatementEnd())
            call->args.push_back(nullptr);
        else
            call->args.push_back(ParseExpr());
    }
    s->target = std::move(call);
    return s;
}

// A colon reaches the parser as a NewLine token with text ":"; statements joined by colons stay on
// one logical line, while a real line end, the end of the text, or Else in the Then part ends the
// list with the colon consumed.
StmtList Parser::ParseInlineStatements(ProcContext ctx, AtElse atElse)
{
    StmtList list;
    for (;;) {
        list.push_back(ParseStatement(ctx));
        if (Is(Tok::NewLine) && Cur().text == ":") {
            Next();
            if (Is(Tok::NewLine) || Is(Tok::End) || (atElse == AtElse::Stop && Is(Tok::KwElse)))
                break;
            continue;
        }
        break;
    }
    return list;
}

std::unique_ptr<Stmt> Parser::ParseIf(ProcContext ctx)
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
        s->body = ParseInlineStatements(ctx, AtElse::Stop);
        // The Else part runs to the end of the line.
        if (Is(Tok::KwElse)) {
            Next();
            s->elseBody = ParseInlineStatements(ctx, AtElse::Continue);
        }
        // A single-line If may be closed by End If on the same line; both words are consumed.
        if (Is(Tok::KwEnd) && Peek().kind == Tok::KwIf) {
            Next();
            Next();
        }
        return s;
    }
    // Block form: the body runs until Else, ElseIf or End; ElseIf clauses become a chain of nested
    // If statements, each in the elseBody of the one before.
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

// Clauses are read in order until Case Else, which must be last: a Case after it makes ParseBlock
// stop and the End check fail.
std::unique_ptr<Stmt> Parser::ParseSelect(ProcContext ctx)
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
        // The clause body may begin on the Case line, after its values or after a colon.
        if (Is(Tok::NewLine))
            Next();
        c.body = ParseBlock(ctx);
        // Any clause other than Case Else holds at least one value, so an empty list marks Case
        // Else.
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

// Handles both For Each name In expr and For name = start To limit with an optional Step, which is
// an identifier rather than a keyword.
std::unique_ptr<Stmt> Parser::ParseFor(ProcContext ctx)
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

// One name may follow Next; it is not compared with the loop variable, and "Next i, j" fails at
// the comma.
void Parser::ExpectNext()
{
    Expect(Tok::KwNext, kErrExpectedNext);
    if (Is(Tok::Ident))
        Next();
}

// The condition may come after Do or after Loop, not both; a pre-test is kept in value and a
// post-test in limit, and the line end after Loop is left to the caller.
std::unique_ptr<Stmt> Parser::ParseDo(ProcContext ctx)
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

} // namespace vbs::detail
