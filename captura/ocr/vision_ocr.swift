// The Vision reader: recognises the text of an image with Apple's Vision framework and writes
// it to standard output, one recognised line per line, top to bottom.
// Usage: vision-ocr IMAGE LOCALES   (LOCALES: Vision locales joined with ",", e.g. es-ES,en-US)
import Foundation
import Vision

func fallar(_ mensaje: String) -> Never {
    FileHandle.standardError.write((mensaje + "\n").data(using: .utf8)!)
    exit(1)
}

let argumentos = CommandLine.arguments
guard argumentos.count == 3 else { fallar("Uso: vision-ocr IMAGEN IDIOMAS") }
let ruta = argumentos[1]
let idiomas = argumentos[2].split(separator: ",").map { $0.trimmingCharacters(in: .whitespaces) }.filter { !$0.isEmpty }

let url = URL(fileURLWithPath: ruta)
guard FileManager.default.fileExists(atPath: url.path) else { fallar("No existe: \(ruta)") }

let pedido = VNRecognizeTextRequest()
pedido.recognitionLevel = .accurate
pedido.usesLanguageCorrection = true
if !idiomas.isEmpty { pedido.recognitionLanguages = idiomas }

do {
    try VNImageRequestHandler(url: url, options: [:]).perform([pedido])
} catch {
    fallar("No se pudo leer la imagen \(ruta): \(error.localizedDescription)")
}

// Vision's boxes have their origin at the bottom left: a higher y is further up the screen.
// Lines at about the same height are kept left to right.
let lineas = (pedido.results ?? []).compactMap { o -> (CGRect, String)? in
    guard let texto = o.topCandidates(1).first?.string else { return nil }
    return (o.boundingBox, texto)
}.sorted { a, b in
    if abs(a.0.midY - b.0.midY) > min(a.0.height, b.0.height) / 2 { return a.0.midY > b.0.midY }
    return a.0.minX < b.0.minX
}
print(lineas.map { $0.1 }.joined(separator: "\n"))
