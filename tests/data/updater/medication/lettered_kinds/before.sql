INSERT INTO MEDICAMENTO (idMedicamento, Medicamento, Descripcion, PVP, Unidades, NIdMedicamento, IdMedAgru) VALUES (123, 'OLD', 'OLD DESC', 2, 10, '999', 'G1');
INSERT INTO MEDICAMENTONOEMB (idMedicamento) VALUES (555);
INSERT INTO MEDIAGRU (IDMedAgru, DescGAgru, IDAgruAgru, DescAgruAgru) VALUES ('G7', 'VIEJO', 'P0', 'PADRE VIEJO');
