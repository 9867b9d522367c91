#!/usr/bin/python3
"""Writes a tiny NeMo TDT transducer model that the speech engine loads like
the real ones, so the worker can be run end to end without a 950 MB model.

The encoder keeps every 8th feature frame, the decoder answers zeros and
passes its states through, and the joiner answers constant logits that
prefer one word token and a duration of 4 frames. The transcript is
therefore fixed: the word every 4 encoder frames (0.32 s) from the start of
each piece of audio the engine is given, whatever it hears.

With --silent the joiner prefers the blank instead: a model that hears no
speech anywhere.

Usage: make_tiny_model.py FOLDER [WORD | --silent]   (run with Debian's
/usr/bin/python3, which has the python3-onnx package)
"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper

FEAT_DIM = 80
SUBSAMPLING = 8
PRED_LAYERS = 1
PRED_HIDDEN = 8
DURATIONS = 5  # durations 0..4 frames
OPSET = [helper.make_operatorsetid("", 13)]


def save(graph, path, metadata=None):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="wrenquill-tests")
    model.ir_version = 7
    for key, value in (metadata or {}).items():
        entry = model.metadata_props.add()
        entry.key = key
        entry.value = str(value)
    onnx.checker.check_model(model)
    onnx.save(model, path)


def encoder(path, vocab_size):
    features = helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, ["B", FEAT_DIM, "T"])
    lengths = helper.make_tensor_value_info("length", TensorProto.INT64, ["B"])
    out = helper.make_tensor_value_info("outputs", TensorProto.FLOAT, ["B", FEAT_DIM, "T2"])
    out_lengths = helper.make_tensor_value_info("encoded_lengths", TensorProto.INT64, ["B"])
    constants = [
        helper.make_tensor("starts", TensorProto.INT64, [1], [0]),
        helper.make_tensor("ends", TensorProto.INT64, [1], [2**62]),
        helper.make_tensor("axes", TensorProto.INT64, [1], [2]),
        helper.make_tensor("steps", TensorProto.INT64, [1], [SUBSAMPLING]),
        helper.make_tensor("round_up", TensorProto.INT64, [], [SUBSAMPLING - 1]),
        helper.make_tensor("factor", TensorProto.INT64, [], [SUBSAMPLING]),
    ]
    nodes = [
        helper.make_node("Slice", ["audio_signal", "starts", "ends", "axes", "steps"], ["outputs"]),
        helper.make_node("Add", ["length", "round_up"], ["padded"]),
        helper.make_node("Div", ["padded", "factor"], ["encoded_lengths"]),
    ]
    graph = helper.make_graph(nodes, "encoder", [features, lengths], [out, out_lengths], constants)
    save(graph, path, {
        "vocab_size": vocab_size,
        "subsampling_factor": SUBSAMPLING,
        "normalize_type": "NA",
        "pred_rnn_layers": PRED_LAYERS,
        "pred_hidden": PRED_HIDDEN,
        "feat_dim": FEAT_DIM,
        "url": "https://example.invalid/tiny-tdt",
    })


def decoder(path):
    state_shape = [PRED_LAYERS, "B", PRED_HIDDEN]
    inputs = [
        helper.make_tensor_value_info("targets", TensorProto.INT32, ["B", 1]),
        helper.make_tensor_value_info("target_length", TensorProto.INT32, ["B"]),
        helper.make_tensor_value_info("states.1", TensorProto.FLOAT, state_shape),
        helper.make_tensor_value_info("onnx::Slice_3", TensorProto.FLOAT, state_shape),
    ]
    outputs = [
        helper.make_tensor_value_info("outputs", TensorProto.FLOAT, ["B", PRED_HIDDEN, 1]),
        helper.make_tensor_value_info("prednet_lengths", TensorProto.INT32, ["B"]),
        helper.make_tensor_value_info("states", TensorProto.FLOAT, state_shape),
        helper.make_tensor_value_info("162", TensorProto.FLOAT, state_shape),
    ]
    nodes = [
        helper.make_node("Transpose", ["states.1"], ["turned"], perm=[1, 2, 0]),
        helper.make_node("Mul", ["turned", "zero"], ["outputs"]),
        helper.make_node("Identity", ["target_length"], ["prednet_lengths"]),
        helper.make_node("Identity", ["states.1"], ["states"]),
        helper.make_node("Identity", ["onnx::Slice_3"], ["162"]),
    ]
    zero = [helper.make_tensor("zero", TensorProto.FLOAT, [], [0.0])]
    save(helper.make_graph(nodes, "decoder", inputs, outputs, zero), path)


def joiner(path, vocab_size, preferred):
    width = vocab_size + 1 + DURATIONS
    logits = np.zeros(width, dtype=np.float32)
    logits[preferred] = 10.0
    logits[vocab_size + 1 + 4] = 10.0  # duration 4
    inputs = [
        helper.make_tensor_value_info("encoder_outputs", TensorProto.FLOAT, [1, FEAT_DIM, 1]),
        helper.make_tensor_value_info("decoder_outputs", TensorProto.FLOAT, [1, PRED_HIDDEN, 1]),
    ]
    outputs = [helper.make_tensor_value_info("outputs", TensorProto.FLOAT, [1, 1, 1, width])]
    constant = helper.make_tensor("logits", TensorProto.FLOAT, [1, 1, 1, width], logits.tolist())
    nodes = [helper.make_node("Constant", [], ["outputs"], value=constant)]
    save(helper.make_graph(nodes, "joiner", inputs, outputs), path)


def main():
    folder = sys.argv[1]
    word = sys.argv[2] if len(sys.argv) > 2 else "wren"
    silent = word == "--silent"
    vocabulary = ["\u2581" + ("wren" if silent else word), "\u2581other"]
    os.makedirs(folder, exist_ok=True)
    encoder(os.path.join(folder, "encoder.int8.onnx"), len(vocabulary))
    decoder(os.path.join(folder, "decoder.int8.onnx"))
    joiner(os.path.join(folder, "joiner.int8.onnx"), len(vocabulary), len(vocabulary) if silent else 0)
    with open(os.path.join(folder, "tokens.txt"), "w", encoding="utf-8") as tokens:
        for index, token in enumerate(vocabulary + ["<blk>"]):
            tokens.write(f"{token} {index}\n")


if __name__ == "__main__":
    main()
