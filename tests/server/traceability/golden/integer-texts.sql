-- Processing orders whose TIPO_OP_PROCESSADO text is read as a whole number, on every engine,
-- and values that no kind can take in other stages (run after the ERP's schema).
--   20       one order per text that passes
--   21 to 27 one package per text that fails the call
--   30       a schedule whose NR_SEQ_ABATE lies beyond 32 bits
--   31       an input of an order whose QTDE_PECAS lies beyond 32 bits

INSERT INTO talvor_pec.tb_apuracao (id_tb_apuracao, codigo_empresa, data_apuracao, enviado) VALUES (20, 10, '2024-04-01 00:00:00.000', 0);
INSERT INTO talvor_pec.tb_ap_prod (id_tb_ap_prod, id_tb_apuracao) VALUES (20, 20);
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, tipo_op_processado) VALUES (2000, 20, '007');
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, tipo_op_processado) VALUES (2001, 20, '+7');
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, tipo_op_processado) VALUES (2002, 20, ' 7');
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, tipo_op_processado) VALUES (2003, 20, '');
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, tipo_op_processado) VALUES (2004, 20, '-0012');
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, tipo_op_processado) VALUES (2005, 20, NULL);
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, tipo_op_processado) VALUES (2006, 20, '2147483647');
INSERT INTO talvor_pec.tb_apuracao (id_tb_apuracao, codigo_empresa, data_apuracao, enviado) VALUES (21, 10, '2024-04-02 00:00:00.000', 0);
INSERT INTO talvor_pec.tb_ap_prod (id_tb_ap_prod, id_tb_apuracao) VALUES (21, 21);
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, tipo_op_processado) VALUES (2100, 21, '1.5');
INSERT INTO talvor_pec.tb_apuracao (id_tb_apuracao, codigo_empresa, data_apuracao, enviado) VALUES (22, 10, '2024-04-03 00:00:00.000', 0);
INSERT INTO talvor_pec.tb_ap_prod (id_tb_ap_prod, id_tb_apuracao) VALUES (22, 22);
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, tipo_op_processado) VALUES (2200, 22, '2.5');
INSERT INTO talvor_pec.tb_apuracao (id_tb_apuracao, codigo_empresa, data_apuracao, enviado) VALUES (23, 10, '2024-04-04 00:00:00.000', 0);
INSERT INTO talvor_pec.tb_ap_prod (id_tb_ap_prod, id_tb_apuracao) VALUES (23, 23);
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, tipo_op_processado) VALUES (2300, 23, '1E0');
INSERT INTO talvor_pec.tb_apuracao (id_tb_apuracao, codigo_empresa, data_apuracao, enviado) VALUES (24, 10, '2024-04-05 00:00:00.000', 0);
INSERT INTO talvor_pec.tb_ap_prod (id_tb_ap_prod, id_tb_apuracao) VALUES (24, 24);
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, tipo_op_processado) VALUES (2400, 24, '2147483647.4');
INSERT INTO talvor_pec.tb_apuracao (id_tb_apuracao, codigo_empresa, data_apuracao, enviado) VALUES (25, 10, '2024-04-06 00:00:00.000', 0);
INSERT INTO talvor_pec.tb_ap_prod (id_tb_ap_prod, id_tb_apuracao) VALUES (25, 25);
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, tipo_op_processado) VALUES (2500, 25, '7 ');
INSERT INTO talvor_pec.tb_apuracao (id_tb_apuracao, codigo_empresa, data_apuracao, enviado) VALUES (26, 10, '2024-04-07 00:00:00.000', 0);
INSERT INTO talvor_pec.tb_ap_prod (id_tb_ap_prod, id_tb_apuracao) VALUES (26, 26);
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, tipo_op_processado) VALUES (2600, 26, ' ');
INSERT INTO talvor_pec.tb_apuracao (id_tb_apuracao, codigo_empresa, data_apuracao, enviado) VALUES (27, 10, '2024-04-08 00:00:00.000', 0);
INSERT INTO talvor_pec.tb_ap_prod (id_tb_ap_prod, id_tb_apuracao) VALUES (27, 27);
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, tipo_op_processado) VALUES (2700, 27, '2147483648');
INSERT INTO talvor_pec.tb_apuracao (id_tb_apuracao, codigo_empresa, data_apuracao, enviado) VALUES (30, 10, '2024-04-11 00:00:00.000', 0);
INSERT INTO talvor_pec.tb_ap_prod (id_tb_ap_prod, id_tb_apuracao) VALUES (30, 30);
INSERT INTO talvor_pec.tb_apuracao_escala (id_tb_apuracao_escala, id_tb_apuracao, nr_seq_abate) VALUES (3000, 30, 2147483647);
INSERT INTO talvor_pec.tb_apuracao_escala (id_tb_apuracao_escala, id_tb_apuracao, nr_seq_abate) VALUES (3001, 30, 2147483648);
INSERT INTO talvor_pec.tb_apuracao (id_tb_apuracao, codigo_empresa, data_apuracao, enviado) VALUES (31, 10, '2024-04-12 00:00:00.000', 0);
INSERT INTO talvor_pec.tb_ap_prod (id_tb_ap_prod, id_tb_apuracao) VALUES (31, 31);
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod) VALUES (3100, 31);
INSERT INTO talvor_pec.tb_ap_prod_proces_entrada (id_tb_ap_prod_proces_entrada, id_tb_ap_prod_proces, qtde_pecas) VALUES (3110, 3100, 4);
INSERT INTO talvor_pec.tb_ap_prod_proces_entrada (id_tb_ap_prod_proces_entrada, id_tb_ap_prod_proces, qtde_pecas) VALUES (3111, 3100, -2147483649);
