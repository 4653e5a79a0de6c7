#!/usr/bin/env python3
"""Writes the ERP's SQL scripts for every engine from one description of its tables.

The scripts under tools/korvane-erp/sql/ are what korvane-erp embeds and runs; this file is where a
column or a table is added, so that SQLite, PostgreSQL and Oracle stay in step. Run it from
anywhere: python3 tools/korvane-erp/tools/generate_sql.py [--output DIR] (tools/korvane-erp/sql/ by default). The test
ErpSql.GeneratedScriptsMatchTheGenerator (tools/korvane-erp/tools/check_generated_sql.py) fails while
tools/korvane-erp/sql/ differs from what it writes.
"""
import argparse
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent / "sql"

# Column types: K key (38 digits), N<p> whole number of p digits, NUM exact decimal,
# DT date-time, T<n> text of n characters, CLOB long text, BLOB binary; a trailing "!"
# makes the column NOT NULL.
def column_type(typer, t):
    return typer(t[:-1]) + " NOT NULL" if t.endswith("!") else typer(t)

def pg_type(t):
    if t == "K": return "numeric(38) NOT NULL"
    if t.startswith("N") and t != "NUM": return f"numeric({t[1:]})"
    if t == "NUM": return "numeric"
    if t == "DT": return "timestamp(3)"
    if t.startswith("T"): return f"varchar({t[1:]})"
    if t == "CLOB": return "text"
    if t == "BLOB": return "bytea"
    raise ValueError(t)

def sqlite_type(t):
    if t == "K": return "INTEGER NOT NULL"
    if t.startswith("N") and t != "NUM": return "INTEGER"
    if t == "NUM": return "NUMERIC"
    if t in ("DT", "CLOB") or t.startswith("T"): return "TEXT"
    if t == "BLOB": return "BLOB"
    raise ValueError(t)

def ora_type(t):
    if t == "K": return "NUMBER(38) NOT NULL"
    if t.startswith("N") and t != "NUM": return f"NUMBER({t[1:]})"
    if t == "NUM": return "NUMBER"
    if t == "DT": return "DATE"
    if t.startswith("T"): return f"VARCHAR2({t[1:]} CHAR)"
    if t == "CLOB": return "CLOB"
    if t == "BLOB": return "BLOB"
    raise ValueError(t)

def cols(text):
    out = []
    for item in text.split(","):
        name, kind = item.split()
        name = name.strip()
        # "DATABASE" keeps its quoted upper-case spelling on every engine.
        out.append((name if name == "DATABASE" else name.lower(), kind.strip()))
    return out

# Columns that the procedure does not copy from the plant's source rows: the service's
# identifiers and send status, written later by the sender.
NOT_FROM_SOURCE = {"id_integracao_processo", "id_integracao_caixas", "id_integracao_movimentacao",
                   "status_envio_korvane", "retorno_envio_korvane"}

# Stage tables: name, key, (parent column, parent table), payload columns. The parent
# table "tb_apuracao" means the package; "tb_ap_prod" the package's production record.
STAGES = [
    ("tb_apuracao_escala", "id_tb_apuracao_escala", ("id_tb_apuracao", "tb_apuracao"), cols("""
        dt_abate DT, id_lote_abate_meridel N38, cnpj_industria_abate T20, tipo_unidade_abate T10,
        nr_unidade_abate T10, nr_lote_abate T20, nr_op_abate T20, nr_seq_abate N38, sexo T1,
        nr_ordem_compra T20, qtde_animais N38, dt_compra DT, prod_nome_razaosocial T100,
        prod_cpf_cnpj T20, prod_nr_ie T20, prod_email T100, prod_tipo N38, prod_endereco T100,
        prod_cidade T60, prod_estado T2, prod_cep T10, prop_nome T100, prop_endereco T100,
        prop_cidade T60, prop_estado T2, prop_cep T10, prop_geo_latitude NUM,
        prop_geo_longitude NUM, prop_nr_car T100, status_envio_korvane T20,
        retorno_envio_korvane T2000, sigla_habilitacao T20, descricao_habilitacao T100""")),
    ("tb_ap_escala_currais", "id_tb_ap_escala_currais", ("id_tb_apuracao_escala", "tb_apuracao_escala"),
     cols("curral T20")),
    ("tb_ap_escala_analises", "id_tb_ap_escala_analises", ("id_tb_ap_escala", "tb_apuracao_escala"), cols("""
        analise_status T20, analise_cnpj_empresa T20, analise_id T50, analise_hash_blockchain T2000""")),
    ("tb_ap_escala_animais", "id_tb_ap_escala_animais", ("id_tb_ap_escala", "tb_apuracao_escala"), cols("""
        id_lote_abate N38, cnpj_industria_abate T20, razao_social_industria_abate T100,
        tipo_unidade_abate T10, nr_unidade_abate T10, nr_op_abate T20, prod_cpf_cnpj T20,
        dt_abate DT, flag_contusao N1, id_destino_abate N38, id_motivo_dif N38, nr_sisbov T20,
        nr_banda N38, sexo T1, nr_chip T30, cod_barra T60, peso_carcaca NUM,
        hr_ultima_pesagem DT, id_acabamento N38, id_conformacao N38, codigo_habilitacao T20,
        descricao_habilitacao T100, id_categoria N38, id_maturidade N38, id_raca N38,
        status_envio_korvane T20, retorno_envio_korvane T2000""")),
    ("tb_ap_prod_desossa", "id_tb_ap_prod_desossa", ("id_tb_ap_prod", "tb_ap_prod"), cols("""
        cnpj_industria_desossa T20, razao_social_industria_desossa T100, tipo_unidade_desossa T10,
        nr_unidade_desossa T10, dt_desossa DT, nr_op_desossa T20, tipo_unidade_abate T10,
        nr_unidade_abate T10, nr_op_abate T20, dt_abate DT""")),
    ("tb_ap_prod_desossa_entrada", "id_tb_ap_prod_desossa_entrada", ("id_tb_ap_prod_desossa", "tb_ap_prod_desossa"), cols("""
        cnpj_industria_abate T20, razao_social_industria_abate T100, dt_abate DT,
        nr_lote_abate T20, nr_sequencial N38, nr_banda N38, tipo_unidade_abate T10,
        nr_unidade_abate T10, codigo_barra_abate T60, codigo_barra_corte T60, peso_corte NUM,
        tipo_corte N38, nr_sisbov T20""")),
    ("tb_ap_prod_desossa_habilit", "id_tb_ap_prod_desossa_habilit", ("id_tb_ap_prod_desossa", "tb_ap_prod_desossa"), cols("""
        codigo_habilitacao T20, descricao_habilitacao T100""")),
    ("tb_ap_prod_proces", "id_tb_ap_prod_proces", ("id_tb_ap_prod", "tb_ap_prod"), cols("""
        cnpj_industria_produtora T20, descricao_industria_produtora T100,
        tipo_unidade_processadora T10, nr_unidade_processadora T10, nr_op_processado N38,
        nr_pedido_processado N38, tipo_op_processado T20, tipo_op_processado_desc T100,
        dt_producao DT, dt_hora_transmissao DT, id_integracao_processo T200""")),
    ("tb_ap_prod_proces_entrada", "id_tb_ap_prod_proces_entrada", ("id_tb_ap_prod_proces", "tb_ap_prod_proces"), cols("""
        nr_op_processados_origem N38, codigo_barras T60, gtin T20, sku T30, sku_descricao T100,
        tipo_unidade_abate T10, nr_unidade_abate T10, dt_abate DT,
        nr_pedido_processados_origem N38, tipo_unidade_desossa T10, nr_unidade_desossa T10,
        tipo_unidade_processado T10, nr_unidade_processado T10, dt_processado DT,
        dt_embalage DT, dt_validade DT, dt_hora_pesagem DT, peso_liquido NUM, peso_bruto NUM,
        qtde_pecas N38, tara_total NUM, tara_primaria NUM, tara_secundaria NUM,
        codigo_rastreabilidade_ind T60, codigo_palete_jumbo T60, sequencia T20,
        equipamento T40, linha T40, ciclo T40, lote_recebimento_ingredientes T60""")),
    ("tb_ap_prod_proces_saida", "id_tb_ap_prod_proces_saida", ("id_tb_ap_prod_proces", "tb_ap_prod_proces"), cols("""
        nr_op_processado N38, codigo_barras T60, sku T30, sku_descricao T100,
        tipo_unidade_processado T10, nr_unidade_processado T10, dt_processado DT,
        peso_liquido NUM, peso_bruto NUM, gtin T20, nr_pedido_processado N38,
        dt_hora_pesagem DT, dt_embalagem DT, dt_validade DT, qtde_pecas N38, tara_total NUM,
        tara_primaria NUM, tara_secundaria NUM, codigo_rastreabilidade_ind T60,
        codigo_palete_jumbo T60, sequencia T20, equipamento T40, ciclo T40, linha T40""")),
    ("tb_ap_prod_caixas", "id_tb_ap_prod_caixas", ("id_tb_ap_prod", "tb_ap_prod"), cols("""
        cnpj_industria T20, razao_social_industria T60, tipo_unidade_processadora T10,
        nr_unidade_processadora T10, nr_ordem_producao N38, tipo_ordem_producao N1,
        tipo_op_processado_desc T40, dt_producao DT, tipo T20, nr_pedido_processado N38,
        dt_hora_inicio_processo DT, id_integracao_caixas T200""")),
    ("tb_ap_prod_caixas_item", "id_tb_ap_prod_caixas_item", ("id_tb_ap_prod_caixas", "tb_ap_prod_caixas"), cols("""
        nr_op T20, codigo_barras T60, codigo_palete T60, peso_liquido NUM, peso_bruto NUM,
        sku_codigo_estoque T30, sku_descricao_estoque T100, sku_codigo_venda T30,
        sku_descricao_venda T100, sku_qtde_pecas N38, sku_tipo_produto T20, dt_embalagem DT,
        dt_validade DT, dt_hora_pesagem DT, tipo_armazenamento N38, tipo_embalagem N38,
        tara_total NUM, tara_primaria NUM, tara_secundaria NUM, codigo_embalagem_jumbo T60,
        sku_gtin T20, nr_lote_producao T30""")),
    ("tb_ap_movi_pedido", "id_tb_ap_movi_pedido", ("id_tb_apuracao", "tb_apuracao"), cols("""
        cnpj_local_estoque T20, razao_social_local_estoque T100, nr_pedido N38,
        nr_ordem_compra N38, un_medida T10, qtde_total_pedido NUM, cnpj_destino_estoque T20,
        razao_social_destino_estoque T100, dt_venda DT, dt_expedicao DT, dt_despacho DT,
        dt_carregamento DT, nf_numero N38, nf_carga N38, nf_natureza N38,
        nf_origem_nome_razaosocial T100, nf_origem_cpf_cnpj T20, nf_origem_cidade T60,
        nf_origem_estado T2, nf_origemo_pais T60, nf_destino_nome_razaosocial T100,
        nf_destino_cpf_cnpj T20, nf_destino_cidade T60, nf_destino_estado T2,
        nf_destino_pais T60, nf_dt_compra DT, nf_dt_emissao DT, nf_chave T60, nf_xml CLOB,
        nr_container T40, contra_marca T40, cnpj_distribuidor T20, razao_social_distribuidor T100,
        nr_pedido_matriz N38, id_integracao_movimentacao T200""")),
    ("tb_ap_movi_pedido_caixas", "id_tb_ap_movi_pedido_caixas", ("id_tb_ap_movi_pedido", "tb_ap_movi_pedido"), cols("""
        codigo_barras T60, sku_codigo_estoque T30, sku_descricao_estoque T100,
        sku_codigo_venda T30, sku_descricao_venda T100, sku_qtde_pecas N38,
        sku_tipo_produto T20, nr_op T20, nr_pedido_processados N38, codigo_palete_jumbo T60,
        dt_abate DT, tipo_unidade_abate T10, nr_unidade_abate T10, nr_lote_abate T20,
        codigo_palete T60, sku_gtin T20""")),
]
STAGE_BY_NAME = {s[0]: s for s in STAGES}

APURACAO = ("tb_apuracao", cols("""
    id_tb_apuracao K, codigo_empresa N38, data_apuracao DT, usuario_apuracao T30,
    data_reapuracao DT, usuario_reapuracao T30, data_coleta DT, enviado N1, data_envio DT,
    usuario_envio T60, log_envio CLOB, integracao_escala N1, integracao_animais N1,
    integracao_desossas N1, integracao_processados N1, integracao_caixas N1,
    integracao_movimentacao N1, id_integracao_escala T200, id_integracao_animais T200,
    id_integracao_desossas T200"""))
PROD = ("tb_ap_prod", cols("id_tb_ap_prod K, id_tb_apuracao N38, data_producao DT"))
INCONSISTENCIA = ("tb_apuracao_inconsistencia", cols("""
    id_tb_apuracao_inconsistencia K, id_tb_apuracao N38, data DT, processo T40, mensagem T2000"""))
LOGENVIO = ("tb_apuracao_logenvio", cols("""
    id_tb_apuracao_logenvio K, id_tb_apuracao N38, data DT, processo T40, codigo_erro N5,
    status T20, mensagem T2000"""))

# Tables outside talvor_pec: (schema, table, columns, primary key).
OTHER_TABLES = [
    ("meridel", "usuarios_korvane", cols('email T50, username T30, DATABASE T30, empresa_default N10'), "email"),
    ("talvor_fis", "empresa", cols("codigo_empresa K, razao_social T60, nome_fantasia T60, cnpj T20"), "codigo_empresa"),
    ("talvor", "usuario_empresa", cols("usuario T30, codigo_empresa N38"), "usuario, codigo_empresa"),
    ("talvor", "notificacao", cols("""
        id_notificacao K, id_processo_notificacao N38, data_criacao DT, usuario_criacao T30,
        tipo T1, tabela T60, chave N38, remetente T250, destinatario T250, assunto T250,
        mensagem T4000, enviado N1, data_envio DT, msg_erro T1024, tipo_mine T30,
        codigo_empresa N38, tentativa N38, notificacao_expirada N1, prioridade N1"""), "id_notificacao"),
    ("talvor", "notificacao_anexo", cols("""
        id_notificacao_anexo K, id_notificacao N38, anexo BLOB, nome_arquivo T100"""), "id_notificacao_anexo"),
]
TALVOR_SEQUENCES = ["sq_notificacao", "sq_notificacao_anexo"]

# This system's own tables beside the plant's, never columns added to the plant's tables:
# (schema, table, columns, primary key). kv_package_claim holds the send that has claimed a
# package, so that no second send of it runs at the same time, anywhere, and the package's
# generation when it was claimed; kv_package_generation counts the rebuilds of a package
# (ReprocessarData), so that a claim taken before one no longer holds. Instants are
# milliseconds since 1970-01-01 UTC by the database's clock
# (server/traceability/PackageClaims.cpp).
KV_TABLES = [
    ("talvor_pec", "kv_package_claim", cols("""
        id_tb_apuracao K, claim_id T64!, claim_owner T100!, claim_host T100!, claim_process N19!,
        claim_generation N19!, claimed_at_ms N19!, expires_at_ms N19!"""),
     "id_tb_apuracao"),
    ("talvor_pec", "kv_package_generation", cols("""
        id_tb_apuracao K, generation N19!, rebuilt_at_ms N19!"""),
     "id_tb_apuracao"),
]

def pec_sequences():
    names = ["sq_" + APURACAO[0], "sq_" + PROD[0]] + ["sq_" + s[0] for s in STAGES]
    return names + ["sq_" + INCONSISTENCIA[0], "sq_" + LOGENVIO[0]]

def src_name(stage):
    return "src_" + stage[3:]

def top_level(stage):
    return STAGE_BY_NAME[stage][2][1] in ("tb_apuracao", "tb_ap_prod")

def source_columns(stage):
    return [c for c in STAGE_BY_NAME[stage][3] if c[0] not in NOT_FROM_SOURCE]

def qname(name):
    return '"DATABASE"' if name == "DATABASE" else name

# ---------------------------------------------------------------------------- tables
def table_ddl(typer, schema, table, columns, pk, extra=()):
    lines = [f"  {qname(n)} {column_type(typer, t)}" for n, t in columns] + list(extra)
    lines.append(f"  CONSTRAINT pk_{table} PRIMARY KEY ({pk})")
    return f"CREATE TABLE {schema}.{table} (\n" + ",\n".join(lines) + "\n);\n"

def fk(engine, table, column, parent, parent_key):
    # SQLite only accepts an unqualified parent in the same schema file.
    return f"  CONSTRAINT fk_{table[:20]}_{column[:8]} FOREIGN KEY ({column}) REFERENCES {'' if engine == 'sqlite' else 'talvor_pec.'}{parent} ({parent_key})"

def index(schema, table, name, columns, engine):
    if engine == "sqlite":
        return f"CREATE INDEX {schema}.{name} ON {table} ({columns});\n"
    return f"CREATE INDEX {name} ON {schema}.{table} ({columns});\n"

def pec_tables(engine, typer):
    out = []
    out.append(table_ddl(typer, "talvor_pec", APURACAO[0], APURACAO[1], "id_tb_apuracao",
                         ["  CONSTRAINT uk_tb_apuracao UNIQUE (codigo_empresa, data_apuracao)"]))
    out.append(table_ddl(typer, "talvor_pec", PROD[0], PROD[1], "id_tb_ap_prod",
                         [fk(engine, PROD[0], "id_tb_apuracao", "tb_apuracao", "id_tb_apuracao")]))
    out.append(index("talvor_pec", PROD[0], "ix_tb_ap_prod_apuracao", "id_tb_apuracao", engine))
    for number, (name, key, (pcol, ptable), columns) in enumerate(STAGES, 1):
        pkey = "id_tb_apuracao" if ptable == "tb_apuracao" else STAGE_BY_NAME.get(ptable, (None, "id_tb_ap_prod"))[1]
        allc = [(key, "K"), (pcol, "N38")] + columns + [("id_origem", "N38")]
        out.append(table_ddl(typer, "talvor_pec", name, allc, key, [fk(engine, name, pcol, ptable, pkey)]))
        out.append(index("talvor_pec", name, f"ix_stage{number:02}_pai", pcol, engine))
        out.append(index("talvor_pec", name, f"ix_stage{number:02}_origem", "id_origem", engine))
    for table in (INCONSISTENCIA, LOGENVIO):
        out.append(table_ddl(typer, "talvor_pec", table[0], table[1], table[1][0][0],
                             [fk(engine, table[0], "id_tb_apuracao", "tb_apuracao", "id_tb_apuracao")]))
        out.append(index("talvor_pec", table[0], f"ix_{table[0]}_ap"[:30], "id_tb_apuracao", engine))
    return out

def source_tables(engine, typer):
    out = []
    for number, (name, _key, _parent, _columns) in enumerate(STAGES, 1):
        src = src_name(name)
        if top_level(name):
            head = [("id_src", "K"), ("codigo_empresa", "N38"), ("data_operacao", "DT")]
            extra = []
        else:
            head = [("id_src", "K"), ("id_src_pai", "N38")]
            extra = [f"  CONSTRAINT fk_{src[:24]} FOREIGN KEY (id_src_pai) REFERENCES "
                     f"{'' if engine == 'sqlite' else 'talvor_pec.'}{src_name(_parent[1])} (id_src)"
                     " DEFERRABLE INITIALLY DEFERRED"]
        out.append(table_ddl(typer, "talvor_pec", src, head + source_columns(name), "id_src", extra))
        idx_cols = "codigo_empresa, data_operacao" if top_level(name) else "id_src_pai"
        out.append(index("talvor_pec", src, f"ix_source{number:02}", idx_cols, engine))
    return out

def other_tables(typer):
    return [table_ddl(typer, s, t, c, pk) for s, t, c, pk in OTHER_TABLES]

KV_NOTE = """
-- This system's own tables (the login users reach them through the role, as the plant's).
"""

def kv_tables(typer):
    return [KV_NOTE] + [table_ddl(typer, s, t, c, pk) for s, t, c, pk in KV_TABLES]

HEADER = "-- Generated by tools/korvane-erp/tools/generate_sql.py from its table description; edit that file.\n"

SOURCE_NOTE = """
-- The plant's own daily operations, one table per stage table, filled by the plant's
-- systems (here: by korvane-erp seed). Top-level rows belong to a company and a day
-- (codigo_empresa, data_operacao); child rows to their parent (id_src_pai). The package
-- procedure copies them into the stage tables, keeping each row's origin in id_origem.
"""

def pg_schema():
    out = [HEADER, "-- PostgreSQL: schemas, tables, sequences and views of the stand-in ERP.\n\n"]
    for s in ("talvor_pec", "talvor", "talvor_fis", "meridel"):
        out.append(f"CREATE SCHEMA {s};\nREVOKE ALL ON SCHEMA {s} FROM PUBLIC;\n")
    out.append("\n")
    out += pec_tables("pg", pg_type)
    out.append(SOURCE_NOTE)
    out += source_tables("pg", pg_type)
    out += other_tables(pg_type)
    out += kv_tables(pg_type)
    out.append("""
-- The companies the logged-in database user may work with.
CREATE VIEW talvor.empresas_permitidas AS
  SELECT u.codigo_empresa FROM talvor.usuario_empresa u WHERE u.usuario = upper(session_user);

-- Administration: readable by the account that ran init only.
CREATE TABLE meridel.kv_erp_settings (name text PRIMARY KEY, value text NOT NULL);
REVOKE ALL ON meridel.kv_erp_settings FROM PUBLIC;
-- Salted SHA-256 of each role's password, checked by talvor.kv_set_role.
CREATE TABLE talvor.kv_role_passwords (role_name text PRIMARY KEY, salt text NOT NULL, password_hash text NOT NULL);
REVOKE ALL ON talvor.kv_role_passwords FROM PUBLIC;
-- The logins that may set each role (with its password): Oracle's role grants. The logins
-- are no members of the role itself, so that no login can SET ROLE on its own.
CREATE TABLE talvor.kv_role_grants (usuario text NOT NULL, role_name text NOT NULL, PRIMARY KEY (usuario, role_name));
REVOKE ALL ON talvor.kv_role_grants FROM PUBLIC;

""")
    for seq in pec_sequences():
        out.append(f"CREATE SEQUENCE talvor_pec.{seq};\n")
    for seq in TALVOR_SEQUENCES:
        out.append(f"CREATE SEQUENCE talvor.{seq};\n")
    return "".join(out)

def sqlite_schema():
    out = [HEADER, "-- SQLite: one file per schema, attached under the schema's name.\n\n"]
    out += pec_tables("sqlite", sqlite_type)
    out.append(SOURCE_NOTE)
    out += source_tables("sqlite", sqlite_type)
    out += other_tables(sqlite_type)
    out += kv_tables(sqlite_type)
    out.append("""
-- The companies the logged-in database user may work with (kv_session_user() is the
-- connection's login, registered by the database layer).
CREATE VIEW talvor.empresas_permitidas AS
  SELECT u.codigo_empresa FROM usuario_empresa u WHERE u.usuario = upper(kv_session_user());

-- Sequences: last value handed out, per name.
CREATE TABLE talvor_pec.kv_sequences (name TEXT PRIMARY KEY, last_value INTEGER NOT NULL, increment_by INTEGER NOT NULL DEFAULT 1);
CREATE TABLE talvor.kv_sequences (name TEXT PRIMARY KEY, last_value INTEGER NOT NULL, increment_by INTEGER NOT NULL DEFAULT 1);
""")
    for seq in pec_sequences():
        out.append(f"INSERT INTO talvor_pec.kv_sequences (name, last_value) VALUES ('{seq}', 0);\n")
    for seq in TALVOR_SEQUENCES:
        out.append(f"INSERT INTO talvor.kv_sequences (name, last_value) VALUES ('{seq}', 0);\n")
    out.append("""
-- Stored procedures: SQL statements run in one transaction with named parameters.
CREATE TABLE talvor_pec.kv_procedures (name TEXT PRIMARY KEY, body TEXT NOT NULL);

-- The login tables (meridel.kv_db_users, kv_db_roles, kv_db_role_grants) are created by
-- the database layer, which owns their form (docs/databases.md).
""")
    return "".join(out)

def ora_schema():
    out = [HEADER, "-- Oracle: tables, sequences and views of the stand-in ERP. Run as a DBA after\n"
           "-- users.sql has created the schemas TALVOR_PEC, TALVOR, TALVOR_FIS and MERIDEL.\n\n"]
    out += pec_tables("oracle", ora_type)
    out.append(SOURCE_NOTE)
    out += source_tables("oracle", ora_type)
    out += other_tables(ora_type)
    out += kv_tables(ora_type)
    out.append("""
CREATE VIEW talvor.empresas_permitidas AS
  SELECT u.codigo_empresa FROM talvor.usuario_empresa u WHERE u.usuario = USER;

-- Arguments of one run of the package procedure.
CREATE GLOBAL TEMPORARY TABLE talvor_pec.kv_apuracao_args (
  codigo_empresa NUMBER(38), data_apuracao DATE, usuario VARCHAR2(30 CHAR), agora DATE,
  id_tb_apuracao NUMBER(38), id_tb_ap_prod NUMBER(38), refaz_escala NUMBER(1),
  refaz_animais NUMBER(1), refaz_desossas NUMBER(1), mantem_processados NUMBER(1),
  mantem_caixas NUMBER(1), mantem_movimentacao NUMBER(1)
) ON COMMIT PRESERVE ROWS;

""")
    for seq in pec_sequences():
        out.append(f"CREATE SEQUENCE talvor_pec.{seq};\n")
    for seq in TALVOR_SEQUENCES:
        out.append(f"CREATE SEQUENCE talvor.{seq};\n")
    return "".join(out)

# ---------------------------------------------------------------------------- procedure
# The package procedure as a list of statements shared by the engines. kv_apuracao_args
# holds the run's arguments and decisions in one row (p).

def key_column(table):
    if table == "tb_apuracao": return "id_tb_apuracao"
    if table == "tb_ap_prod": return "id_tb_ap_prod"
    if table == "tb_apuracao_inconsistencia": return "id_tb_apuracao_inconsistencia"
    return STAGE_BY_NAME[table][1]

class Engine:
    def __init__(self, name):
        self.name = name

    # An INSERT ... SELECT whose new keys come from the table's sequence, numbered in the
    # order of `order_by`.
    def insert_select(self, table, columns, select_list, from_where, order_by):
        seq = "sq_" + table
        key = key_column(table)
        collist = ", ".join([key] + columns)
        if self.name == "sqlite":
            keyexpr = (f"(SELECT s.last_value FROM talvor_pec.kv_sequences s WHERE s.name = '{seq}')"
                       f" + ROW_NUMBER() OVER (ORDER BY {order_by})")
            return [f"INSERT INTO talvor_pec.{table} ({collist})\n  SELECT {keyexpr},\n    {select_list}\n  {from_where}",
                    f"UPDATE talvor_pec.kv_sequences SET last_value = MAX(last_value, "
                    f"COALESCE((SELECT MAX({key}) FROM talvor_pec.{table}), 0)) WHERE name = '{seq}'"]
        if self.name == "pg":
            return [f"INSERT INTO talvor_pec.{table} ({collist})\n  SELECT nextval('talvor_pec.{seq}'),\n    {select_list}\n  {from_where}\n  ORDER BY {order_by}"]
        # Oracle refuses NEXTVAL beside ORDER BY: number the ordered rows in an inline view.
        inner = ", ".join(f"{e} c{i}" for i, e in enumerate(split_list(select_list)))
        outer = ", ".join(f"q.c{i}" for i in range(len(split_list(select_list))))
        return [f"INSERT INTO talvor_pec.{table} ({collist})\n  SELECT talvor_pec.{seq}.NEXTVAL, {outer} FROM (\n  SELECT {inner}\n  {from_where}\n  ORDER BY {order_by}) q"]

    def cast_text(self, expr):
        return f"CAST({expr} AS {'VARCHAR2(40)' if self.name == 'oracle' else 'VARCHAR(40)'})"

def split_list(select_list):
    parts, depth, cur = [], 0, ""
    for ch in select_list:
        if ch == "(": depth += 1
        if ch == ")": depth -= 1
        if ch == "," and depth == 0:
            parts.append(cur.strip()); cur = ""
        else:
            cur += ch
    parts.append(cur.strip())
    return parts

PKG = "(SELECT p.id_tb_apuracao FROM kv_apuracao_args p)"
PROD_OF_PKG = "(SELECT r.id_tb_ap_prod FROM talvor_pec.tb_ap_prod r, kv_apuracao_args p WHERE r.id_tb_apuracao = p.id_tb_apuracao)"

def scope(table, alias):
    """Condition that restricts a top-level stage table to the package of the run."""
    pcol, ptable = STAGE_BY_NAME[table][2]
    return f"{alias}.{pcol} = {PKG}" if ptable == "tb_apuracao" else f"{alias}.{pcol} IN {PROD_OF_PKG}"

# Which rows of a top-level stage table are rebuilt: the three stages sent whole follow
# their package's flag and identifier; the three sent row by row keep every row that
# carries the service's identifier (an identifier of blanks counts, as on Oracle).
REBUILD = {
    "tb_apuracao_escala": "(SELECT p.refaz_escala FROM kv_apuracao_args p) = 1",
    "tb_ap_prod_desossa": "(SELECT p.refaz_desossas FROM kv_apuracao_args p) = 1",
    "tb_ap_prod_proces": "(SELECT p.mantem_processados FROM kv_apuracao_args p) = 0 AND NULLIF(x.id_integracao_processo, '') IS NULL",
    "tb_ap_prod_caixas": "(SELECT p.mantem_caixas FROM kv_apuracao_args p) = 0 AND NULLIF(x.id_integracao_caixas, '') IS NULL",
    "tb_ap_movi_pedido": "(SELECT p.mantem_movimentacao FROM kv_apuracao_args p) = 0 AND NULLIF(x.id_integracao_movimentacao, '') IS NULL",
}
CHILD_REBUILD = {"tb_ap_escala_animais": "(SELECT p.refaz_animais FROM kv_apuracao_args p) = 1"}

def children(table):
    return [s[0] for s in STAGES if s[2][1] == table]

def procedure_statements(engine):
    e = Engine(engine)
    st = []
    st.append("""UPDATE talvor_pec.tb_apuracao
  SET data_reapuracao = (SELECT p.agora FROM kv_apuracao_args p),
      usuario_reapuracao = (SELECT p.usuario FROM kv_apuracao_args p)
  WHERE codigo_empresa = (SELECT p.codigo_empresa FROM kv_apuracao_args p)
    AND data_apuracao = (SELECT p.data_apuracao FROM kv_apuracao_args p)""")
    st += e.insert_select("tb_apuracao", ["codigo_empresa", "data_apuracao", "usuario_apuracao", "data_coleta"],
                          "p.codigo_empresa, p.data_apuracao, p.usuario, p.agora",
                          "FROM kv_apuracao_args p WHERE NOT EXISTS (SELECT 1 FROM talvor_pec.tb_apuracao a\n"
                          "    WHERE a.codigo_empresa = p.codigo_empresa AND a.data_apuracao = p.data_apuracao)",
                          "p.codigo_empresa")
    st.append("""UPDATE kv_apuracao_args
  SET id_tb_apuracao = (SELECT a.id_tb_apuracao FROM talvor_pec.tb_apuracao a, kv_apuracao_args p
                        WHERE a.codigo_empresa = p.codigo_empresa AND a.data_apuracao = p.data_apuracao)""")
    integrated = lambda stage: (f"(COALESCE(a.integracao_{stage}, 0) = 1 OR NULLIF(a.id_integracao_{stage}, '') IS NOT NULL)")
    flag = lambda stage: f"(SELECT CASE WHEN COALESCE(a.integracao_{stage}, 0) = 1 THEN 1 ELSE 0 END FROM talvor_pec.tb_apuracao a, kv_apuracao_args p WHERE a.id_tb_apuracao = p.id_tb_apuracao)"
    rebuild = lambda cond: f"(SELECT CASE WHEN {cond} THEN 0 ELSE 1 END FROM talvor_pec.tb_apuracao a, kv_apuracao_args p WHERE a.id_tb_apuracao = p.id_tb_apuracao)"
    st.append(f"""UPDATE kv_apuracao_args
  SET refaz_escala = {rebuild(integrated('escala'))},
      refaz_animais = {rebuild(integrated('escala') + ' AND ' + integrated('animais'))},
      refaz_desossas = {rebuild(integrated('desossas'))},
      mantem_processados = {flag('processados')},
      mantem_caixas = {flag('caixas')},
      mantem_movimentacao = {flag('movimentacao')}""")
    st += e.insert_select("tb_ap_prod", ["id_tb_apuracao", "data_producao"], "p.id_tb_apuracao, p.data_apuracao",
                          "FROM kv_apuracao_args p WHERE NOT EXISTS (SELECT 1 FROM talvor_pec.tb_ap_prod r\n"
                          "    WHERE r.id_tb_apuracao = p.id_tb_apuracao)", "p.id_tb_apuracao")
    st.append(f"UPDATE kv_apuracao_args SET id_tb_ap_prod = (SELECT MIN(r.id_tb_ap_prod) FROM talvor_pec.tb_ap_prod r, kv_apuracao_args p WHERE r.id_tb_apuracao = p.id_tb_apuracao)")

    # Remove what is rebuilt: children first.
    for top in [s[0] for s in STAGES if top_level(s[0])]:
        key = key_column(top)
        rebuilt_parents = f"(SELECT x.{key} FROM talvor_pec.{top} x WHERE {scope(top, 'x')} AND {REBUILD[top]})"
        all_parents = f"(SELECT x.{key} FROM talvor_pec.{top} x WHERE {scope(top, 'x')})"
        for child in children(top):
            pcol = STAGE_BY_NAME[child][2][0]
            if child in CHILD_REBUILD:
                st.append(f"DELETE FROM talvor_pec.{child} WHERE {pcol} IN {all_parents} AND {CHILD_REBUILD[child]}")
            else:
                st.append(f"DELETE FROM talvor_pec.{child} WHERE {pcol} IN {rebuilt_parents}")
        st.append(f"DELETE FROM talvor_pec.{top} WHERE {key} IN {rebuilt_parents}")
    st.append(f"DELETE FROM talvor_pec.tb_apuracao_inconsistencia WHERE id_tb_apuracao = {PKG}")

    # Copy the day's source rows that have no stage row yet, parents first.
    for name, key, (pcol, ptable), _columns in STAGES:
        src = src_name(name)
        scols = [c for c, _ in source_columns(name)]
        select_cols = ", ".join(f"s.{c}" for c in scols)
        if top_level(name):
            parent_value = "p.id_tb_apuracao" if ptable == "tb_apuracao" else "p.id_tb_ap_prod"
            frm = (f"FROM talvor_pec.{src} s, kv_apuracao_args p\n"
                   f"  WHERE s.codigo_empresa = p.codigo_empresa AND s.data_operacao = p.data_apuracao\n")
            select_list = f"{parent_value}, s.id_src, {select_cols}"
        else:
            pkey = key_column(ptable)
            top = ptable
            frm = (f"FROM talvor_pec.{src} s, talvor_pec.{ptable} t, talvor_pec.{src_name(ptable)} sp, kv_apuracao_args p\n"
                   f"  WHERE t.id_origem = s.id_src_pai AND sp.id_src = s.id_src_pai\n"
                   f"    AND sp.codigo_empresa = p.codigo_empresa AND sp.data_operacao = p.data_apuracao\n")
            select_list = f"t.{pkey}, s.id_src, {select_cols}"
        frm += f"    AND NOT EXISTS (SELECT 1 FROM talvor_pec.{name} o WHERE o.id_origem = s.id_src)"
        st += e.insert_select(name, [pcol, "id_origem"] + scols, select_list, frm, "s.id_src")

    # What the plant must fix before sending.
    incons = [
        ("Escala", "'Escala sem número do CAR da propriedade: lote ' || COALESCE(x.nr_lote_abate, '(sem lote)')",
         "FROM talvor_pec.tb_apuracao_escala x, kv_apuracao_args p WHERE x.id_tb_apuracao = p.id_tb_apuracao AND NULLIF(TRIM(x.prop_nr_car), '') IS NULL",
         "x.id_tb_apuracao_escala"),
        ("Animais", "'Animal sem peso de carcaça: SISBOV ' || COALESCE(x.nr_sisbov, '(sem SISBOV)')",
         "FROM talvor_pec.tb_ap_escala_animais x, talvor_pec.tb_apuracao_escala e, kv_apuracao_args p\n"
         "  WHERE x.id_tb_ap_escala = e.id_tb_apuracao_escala AND e.id_tb_apuracao = p.id_tb_apuracao AND x.peso_carcaca IS NULL",
         "x.id_tb_ap_escala_animais"),
        ("Processados", f"'Ordem de produção sem entradas: OP ' || COALESCE({e.cast_text('x.nr_op_processado')}, '(sem número)')",
         f"FROM talvor_pec.tb_ap_prod_proces x, kv_apuracao_args p WHERE x.id_tb_ap_prod = p.id_tb_ap_prod\n"
         "    AND NOT EXISTS (SELECT 1 FROM talvor_pec.tb_ap_prod_proces_entrada i WHERE i.id_tb_ap_prod_proces = x.id_tb_ap_prod_proces)",
         "x.id_tb_ap_prod_proces"),
        ("Movimentação", f"'Pedido sem caixas expedidas: ' || COALESCE({e.cast_text('x.nr_pedido')}, '(sem número)')",
         "FROM talvor_pec.tb_ap_movi_pedido x, kv_apuracao_args p WHERE x.id_tb_apuracao = p.id_tb_apuracao\n"
         "    AND NOT EXISTS (SELECT 1 FROM talvor_pec.tb_ap_movi_pedido_caixas c WHERE c.id_tb_ap_movi_pedido = x.id_tb_ap_movi_pedido)",
         "x.id_tb_ap_movi_pedido"),
    ]
    for processo, message, frm, order in incons:
        st += e.insert_select("tb_apuracao_inconsistencia", ["id_tb_apuracao", "data", "processo", "mensagem"],
                              f"p.id_tb_apuracao, p.agora, '{processo}', {message}", frm, order)
    return st

ARGS_COLUMNS = """codigo_empresa {n}, data_apuracao {dt}, usuario {t30}, agora {dt},
    id_tb_apuracao {n}, id_tb_ap_prod {n}, refaz_escala {i}, refaz_animais {i},
    refaz_desossas {i}, mantem_processados {i}, mantem_caixas {i}, mantem_movimentacao {i}"""

def sqlite_procedure():
    prologue = [
        "DROP TABLE IF EXISTS temp.kv_apuracao_args",
        "CREATE TEMP TABLE kv_apuracao_args (\n    " +
        ARGS_COLUMNS.format(n="INTEGER", dt="TEXT", t30="TEXT", i="INTEGER") + ")",
        "INSERT INTO kv_apuracao_args (codigo_empresa, data_apuracao, usuario, agora)\n"
        "  VALUES (CAST(:p_codigo_empresa AS INTEGER), substr(:p_data, 1, 10) || ' 00:00:00.000',\n"
        "          upper(kv_session_user()), strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'))",
    ]
    body = prologue + procedure_statements("sqlite") + ["DROP TABLE temp.kv_apuracao_args"]
    return (HEADER + "-- SQLite: body of pkg_korvane_apuracao.apuracao, stored in talvor_pec.kv_procedures and\n"
            "-- run statement by statement in one transaction. Parameters: :p_codigo_empresa (the\n"
            "-- company code) and :p_data (the day, as YYYY-MM-DD 00:00:00.000).\n"
            "-- Builds the package of the company and day from the day's source rows; run again, it\n"
            "-- rebuilds what the traceability service has not accepted yet.\n\n" +
            ";\n\n".join(body) + ";\n")

def indent(text, n):
    return "\n".join((" " * n + line) if line else line for line in text.split("\n"))

def pg_procedure():
    stmts = procedure_statements("pg")
    body = ";\n\n".join(indent(s, 2) for s in stmts)
    return (HEADER + """-- PostgreSQL: the package procedure, the role check and the session's language parameters.

-- Builds the package of a company and day from the day's source rows; run again, it
-- rebuilds what the traceability service has not accepted yet and stamps the rerun.
CREATE PROCEDURE talvor_pec.pkg_korvane_apuracao_apuracao(p_codigo_empresa numeric, p_data timestamp)
LANGUAGE plpgsql AS $body$
BEGIN
  IF p_codigo_empresa IS NULL OR p_data IS NULL THEN
    RAISE EXCEPTION 'ORA-06550: pkg_korvane_apuracao.apuracao: empresa e data são obrigatórias';
  END IF;
  IF to_regclass('pg_temp.kv_apuracao_args') IS NOT NULL THEN
    DROP TABLE pg_temp.kv_apuracao_args;
  END IF;
  CREATE TEMP TABLE kv_apuracao_args (
    """ + ARGS_COLUMNS.format(n="numeric(38)", dt="timestamp(3)", t30="varchar(30)", i="integer") + """);
  INSERT INTO kv_apuracao_args (codigo_empresa, data_apuracao, usuario, agora)
    VALUES (p_codigo_empresa, date_trunc('day', p_data), upper(session_user), localtimestamp(3));

""" + body + """;

  DROP TABLE pg_temp.kv_apuracao_args;
END
$body$;

-- The role statement, as Oracle's SET ROLE ... IDENTIFIED BY: the logins are no members of
-- the role, so its privileges reach a session only through these two functions. In one
-- transaction the caller runs kv_set_role (which checks that the role is granted to the
-- session's user and that the password is right, and makes the user a member of the
-- role), SET ROLE, and kv_end_role_grant (which takes the membership back). The session
-- keeps the role it set; no other session ever sees the membership, which is gone when the
-- transaction commits and never made when it rolls back. Oracle's texts, so that every
-- engine reports the same message.
CREATE FUNCTION talvor.kv_set_role(name text, password text) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
  v_salt text;
  v_hash text;
BEGIN
  SELECT r.salt, r.password_hash INTO v_salt, v_hash
    FROM talvor.kv_role_passwords r WHERE r.role_name = lower(name);
  IF NOT FOUND OR NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = lower(name))
     OR NOT EXISTS (SELECT 1 FROM talvor.kv_role_grants g
                     WHERE g.usuario = lower(session_user) AND g.role_name = lower(name)) THEN
    RAISE EXCEPTION 'ORA-01924: role ''%'' not granted or does not exist', upper(name)
      USING ERRCODE = 'insufficient_privilege';
  END IF;
  IF password IS NULL
     OR encode(sha256(convert_to(v_salt || password, 'UTF8')), 'hex') IS DISTINCT FROM v_hash THEN
    RAISE EXCEPTION 'ORA-01979: missing or invalid password for role ''%''', upper(name)
      USING ERRCODE = 'invalid_password';
  END IF;
  EXECUTE format('GRANT %I TO %I', lower(name), session_user);
  RETURN true;
END
$body$;
REVOKE ALL ON FUNCTION talvor.kv_set_role(text, text) FROM PUBLIC;

CREATE FUNCTION talvor.kv_end_role_grant(name text) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
  IF pg_has_role(session_user, lower(name), 'MEMBER') THEN
    EXECUTE format('REVOKE %I FROM %I', lower(name), session_user);
  END IF;
  RETURN true;
END
$body$;
REVOKE ALL ON FUNCTION talvor.kv_end_role_grant(text) FROM PUBLIC;

-- Dates written DD/MM/YYYY read as day, month, year.
CREATE PROCEDURE talvor.set_nls_parameters()
LANGUAGE plpgsql AS $body$
BEGIN
  PERFORM set_config('DateStyle', 'ISO, DMY', false);
END
$body$;
REVOKE ALL ON PROCEDURE talvor.set_nls_parameters() FROM PUBLIC;
""")

def ora_procedure():
    stmts = procedure_statements("oracle")
    body = ";\n\n".join(indent(s, 4) for s in stmts)
    return (HEADER + """-- Oracle: the package that builds a company's daily package.

CREATE OR REPLACE PACKAGE talvor_pec.pkg_korvane_apuracao AS
  PROCEDURE apuracao(p_codigo_empresa IN NUMBER, p_data IN DATE);
END pkg_korvane_apuracao;
/

CREATE OR REPLACE PACKAGE BODY talvor_pec.pkg_korvane_apuracao AS
  -- Builds the package of a company and day from the day's source rows; run again, it
  -- rebuilds what the traceability service has not accepted yet and stamps the rerun.
  PROCEDURE apuracao(p_codigo_empresa IN NUMBER, p_data IN DATE) IS
  BEGIN
    DELETE FROM kv_apuracao_args;
    INSERT INTO kv_apuracao_args (codigo_empresa, data_apuracao, usuario, agora)
      VALUES (p_codigo_empresa, TRUNC(p_data), USER, SYSDATE);

""" + body + """;

    DELETE FROM kv_apuracao_args;
    COMMIT;
  END apuracao;
END pkg_korvane_apuracao;
/

CREATE OR REPLACE PROCEDURE talvor.set_nls_parameters AS
BEGIN
  EXECUTE IMMEDIATE 'ALTER SESSION SET NLS_DATE_FORMAT = ''DD/MM/YYYY''';
  EXECUTE IMMEDIATE 'ALTER SESSION SET NLS_NUMERIC_CHARACTERS = ''.,''';
END;
/
""")

def ora_users():
    grants = []
    for name, _k, _p, _c in STAGES:
        grants.append(f"GRANT SELECT, INSERT, UPDATE, DELETE ON talvor_pec.{name} TO talvor_user;")
    return (HEADER + """-- Oracle: schemas, the role and the users-connection account. SQL*Plus substitution
-- variables supply the secrets: &&users_password (20 or more lower-case letters and digits) and
-- &&role_password (29 upper-case letters and digits).

CREATE USER talvor_pec IDENTIFIED BY "&&schema_password" QUOTA UNLIMITED ON USERS;
CREATE USER talvor IDENTIFIED BY "&&schema_password" QUOTA UNLIMITED ON USERS;
CREATE USER talvor_fis IDENTIFIED BY "&&schema_password" QUOTA UNLIMITED ON USERS;
CREATE USER meridel IDENTIFIED BY "&&schema_password" QUOTA UNLIMITED ON USERS;
ALTER USER talvor_pec ACCOUNT LOCK;
ALTER USER talvor ACCOUNT LOCK;
ALTER USER talvor_fis ACCOUNT LOCK;
ALTER USER meridel ACCOUNT LOCK;

CREATE ROLE talvor_user IDENTIFIED BY "&&role_password";
CREATE USER "MERIDEL$APP" IDENTIFIED BY "&&users_password";
GRANT CREATE SESSION TO "MERIDEL$APP";

-- After schema.sql and pkg_korvane_apuracao.sql:
-- GRANT SELECT ON meridel.usuarios_korvane TO "MERIDEL$APP";
-- GRANT SELECT, INSERT, UPDATE, DELETE ON talvor_pec.<every table> TO talvor_user;   (kv_package_claim too)
-- GRANT SELECT ON talvor_pec.<every sequence> TO talvor_user;
-- GRANT EXECUTE ON talvor_pec.pkg_korvane_apuracao TO talvor_user;
-- GRANT EXECUTE ON SYS.DBMS_LOCK TO talvor_user;   (as SYS: date processing locks the company's day)
-- GRANT SELECT ON talvor.empresas_permitidas, talvor_fis.empresa TO talvor_user;
-- GRANT SELECT, INSERT ON talvor.notificacao, talvor.notificacao_anexo TO talvor_user;
-- GRANT EXECUTE ON talvor.set_nls_parameters TO PUBLIC;
-- A login: CREATE USER "NAME" IDENTIFIED BY "password"; GRANT CREATE SESSION, talvor_user TO "NAME";
--          ALTER USER "NAME" DEFAULT ROLE ALL EXCEPT talvor_user;
""")

def main():
    parser = argparse.ArgumentParser(description="Writes the ERP's SQL scripts for every engine.")
    parser.add_argument("--output", type=Path, default=ROOT,
                        help="the folder that receives the engine folders (default: tools/korvane-erp/sql/)")
    output = parser.parse_args().output
    files = {
        "postgresql/schema.sql": pg_schema(),
        "postgresql/procedures.sql": pg_procedure(),
        "sqlite/schema.sql": sqlite_schema(),
        "sqlite/apuracao.sql": sqlite_procedure(),
        "oracle/users.sql": ora_users(),
        "oracle/schema.sql": ora_schema(),
        "oracle/pkg_korvane_apuracao.sql": ora_procedure(),
    }
    for rel, text in files.items():
        path = output / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

if __name__ == "__main__":
    main()
