// The "animais" payload: one flat object per slaughtered animal of all the package's
// schedules, with its identification, carcass weight and classification.

#include "server/traceability/payload/StagePayloads.h"

namespace korvane {

namespace {

using namespace layout;
using enum TValueKind;

// tEscalaAnimais, the stage's only query; rows in key order, as every master's.
constexpr TStageQuery KEscalaAnimais{
    .Name = "tEscalaAnimais",
    .Sql = "SELECT E.NR_LOTE_ABATE, EA.ID_TB_AP_ESCALA_ANIMAIS, EA.ID_TB_AP_ESCALA, EA.ID_LOTE_ABATE, "
           "EA.CNPJ_INDUSTRIA_ABATE, EA.RAZAO_SOCIAL_INDUSTRIA_ABATE, EA.RAZAO_SOCIAL_INDUSTRIA_ABATE, "
           "EA.TIPO_UNIDADE_ABATE, EA.NR_UNIDADE_ABATE, EA.NR_OP_ABATE, EA.PROD_CPF_CNPJ, EA.DT_ABATE, "
           "EA.FLAG_CONTUSAO, EA.ID_DESTINO_ABATE, EA.ID_MOTIVO_DIF, EA.NR_SISBOV, EA.NR_BANDA, EA.SEXO, "
           "EA.NR_CHIP, EA.COD_BARRA, EA.PESO_CARCACA, EA.HR_ULTIMA_PESAGEM, EA.ID_ACABAMENTO, "
           "EA.ID_CONFORMACAO, EA.CODIGO_HABILITACAO, EA.DESCRICAO_HABILITACAO, EA.ID_CATEGORIA, "
           "EA.ID_MATURIDADE, EA.ID_RACA, EA.STATUS_ENVIO_KORVANE, EA.RETORNO_ENVIO_KORVANE "
           "FROM TALVOR_PEC.TB_APURACAO A, TALVOR_PEC.TB_APURACAO_ESCALA E, TALVOR_PEC.TB_AP_ESCALA_ANIMAIS EA "
           "WHERE A.ID_TB_APURACAO = E.ID_TB_APURACAO "
           "AND E.ID_TB_APURACAO_ESCALA = EA.ID_TB_AP_ESCALA "
           "AND NVL(A.INTEGRACAO_ANIMAIS, 0) = 0 "
           "AND E.ID_TB_APURACAO = :idtbapuracao "
           "ORDER BY EA.ID_TB_AP_ESCALA_ANIMAIS",
    .LinkColumn = "ID_TB_AP_ESCALA_ANIMAIS"};

// Builds a one-element array from the animal's own row: a reason of 4 gives a list holding just
// that value. The builder does not test for NULL first, so an animal without a reason still goes
// through the element step instead of getting an empty list.
constexpr TLayoutEntry KMotivoDif[] = {Element("ID_MOTIVO_DIF", Integer)};

// Read from the animal's row, not from a child query, so the list it fills holds exactly one
// object per animal, whatever the two columns contain.
constexpr TLayoutEntry KHabilitacaoEtiqueta[] = {
    Value("codigo_cliente", "CODIGO_HABILITACAO", Text),
    Value("descricao", "DESCRICAO_HABILITACAO", Text),
};

// Entries are written in this order, and each column named here has to be in the SELECT list of
// KEscalaAnimais. The lot number is the schedule's (alias E), while the other columns come from
// the animal (EA). The animal's key is read by the id block, by nr_sequencial and as the link
// column; all three share one field of the row.
constexpr TLayoutEntry KAnimal[] = {
    IdBlock("ID_TB_AP_ESCALA_ANIMAIS"),
    Value("cnpj_industria_abate", "CNPJ_INDUSTRIA_ABATE", Cnpj14),
    Value("razao_social_industria_abate", "RAZAO_SOCIAL_INDUSTRIA_ABATE", Text),
    Value("tipo_unidade_abate", "TIPO_UNIDADE_ABATE", Text),
    Value("nr_unidade_abate", "NR_UNIDADE_ABATE", Text),
    Value("nr_lote_abate", "NR_LOTE_ABATE", Text),
    Value("nr_op_abate", "NR_OP_ABATE", Text),
    Value("prod_cpf_cnpj", "PROD_CPF_CNPJ", Text),
    Value("dt_abate", "DT_ABATE", Date),
    Value("flag_contusao", "FLAG_CONTUSAO", Flag),
    Value("id_destino_abate", "ID_DESTINO_ABATE", Integer),
    RowValues("id_motivo_dif", KMotivoDif),
    Value("nr_sisbov", "NR_SISBOV", Text),
    Value("nr_sequencial", "ID_TB_AP_ESCALA_ANIMAIS", Integer),
    Value("nr_banda", "NR_BANDA", Integer),
    Value("sexo", "SEXO", Text),
    Value("nr_chip", "NR_CHIP", Text),
    Value("cod_barra", "COD_BARRA", Text),
    Value("peso_carcaca", "PESO_CARCACA", Weight),
    Value("hr_ultima_pesagem", "HR_ULTIMA_PESAGEM", UtcTimestamp),
    Value("id_acabamento", "ID_ACABAMENTO", Integer),
    Value("id_conformacao", "ID_CONFORMACAO", Integer),
    RowObject("habilitacoes_etiqueta", KHabilitacaoEtiqueta),
    Value("id_categoria", "ID_CATEGORIA", Integer),
    Value("id_maturidade", "ID_MATURIDADE", Integer),
    Value("id_raca", "ID_RACA", Integer),
};

}  // namespace

// Without child queries each master row is a complete object. The link key is still read for every
// row, so a key that cannot be converted to an integer stops the payload even though nothing is
// paired with it. A package whose INTEGRACAO_ANIMAIS is not 0 returns no rows and yields an empty
// array.
const TStageDefinition AnimaisAbateStage{.Method = "AnimaisAbate", .Master = KEscalaAnimais, .Children = {}, .Layout = KAnimal};

}  // namespace korvane
