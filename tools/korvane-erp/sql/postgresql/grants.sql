-- PostgreSQL: what the role talvor_user may do. Logins are no members of the role: its
-- privileges reach a session only after talvor.kv_set_role has checked the role's
-- password, within the one transaction in which the session runs SET ROLE talvor_user and
-- talvor.kv_end_role_grant takes the membership back (procedures.sql).
GRANT USAGE ON SCHEMA talvor_pec, talvor, talvor_fis TO talvor_user;
-- Every table of talvor_pec, the server's own kv_package_claim (the package claims of the
-- sends) included: the server takes and releases claims as the logged-in user.
GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA talvor_pec TO talvor_user;
GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA talvor_pec TO talvor_user;
GRANT USAGE, SELECT ON SEQUENCE talvor.sq_notificacao, talvor.sq_notificacao_anexo TO talvor_user;
GRANT EXECUTE ON PROCEDURE talvor_pec.pkg_korvane_apuracao_apuracao(numeric, timestamp) TO talvor_user;
GRANT SELECT ON talvor.empresas_permitidas, talvor_fis.empresa TO talvor_user;
GRANT SELECT, INSERT ON talvor.notificacao, talvor.notificacao_anexo TO talvor_user;

-- Every login checks the role password and sets its language parameters before SET ROLE.
GRANT USAGE ON SCHEMA talvor TO PUBLIC;
GRANT EXECUTE ON FUNCTION talvor.kv_set_role(text, text) TO PUBLIC;
GRANT EXECUTE ON FUNCTION talvor.kv_end_role_grant(text) TO PUBLIC;
GRANT EXECUTE ON PROCEDURE talvor.set_nls_parameters() TO PUBLIC;
